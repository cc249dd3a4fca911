/*
 * Adds the replay subcommand, which reads a recording whole, opens it against the content
 * directory and plays it. A file that cannot be read, opened or played returns the usage code, a
 * run that departs from the recording the failure code, and a match success. The match verdict
 * goes to out along with the run's log; the other verdicts go to err.
 */
#include <fmt/format.h>

#include <memory>
#include <ostream>
#include <string>

#include "app/AppServices.h"
#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/RecordingFile.h"
#include "app/Runner.h"
#include "native/LogSinks.h"
#include "run/Replay.h"

namespace trainer::app {

namespace {

struct ReplayFlags {
  SettingsFlags settings;
  std::string file;
  bool quiet = false;
};

int replay(const ReplayFlags& f, std::ostream& out, std::ostream& err) {
  std::string why;
  const auto bytes = readFileWhole(f.file, why);
  if (!bytes) {
    err << escapeControls(fmt::format("trainer: cannot read the recording {}: {}", f.file, why)) << '\n';
    return kExitUsage;
  }
  const std::string contentDir = resolveContentDir(f.settings);
  // Quiet drops the log lines only here, on their way out, so the replay is driven the same either
  // way.
  run::Replay replay([&](const std::string& line) {
    if (!f.quiet) out << line << '\n';
  });
  if (const auto refused =
          replay.open(*bytes, contentDir, [&err](const std::string& line) { err << line << '\n'; })) {
    err << escapeControls(fmt::format("trainer: cannot replay {}: {}", f.file, refused->message)) << '\n';
    return kExitUsage;
  }
  const run::ReplayOutcome outcome = replay.play();
  // The log is pushed out before the verdict, which may go to the other stream and could otherwise
  // appear ahead of it.
  out.flush();
  switch (outcome.kind) {
    case run::ReplayOutcome::Kind::Matched:
      out << escapeControls(fmt::format("trainer: {}: {}", f.file, outcome.message)) << '\n';
      return kExitOk;
    case run::ReplayOutcome::Kind::Diverged:
      err << escapeControls(fmt::format("trainer: the replay of {} departs from the recording at {}", f.file,
                                        outcome.message))
          << '\n';
      return kExitFailed;
    // Leaves the switch for the shared ending below, so a refusal while playing reads and exits
    // like one from open.
    case run::ReplayOutcome::Kind::Refused:
      break;
  }
  err << escapeControls(fmt::format("trainer: cannot replay {}: {}", f.file, outcome.message)) << '\n';
  return kExitUsage;
}

}  // namespace

Command addReplayCommand(CLI::App& app) {
  auto flags = std::make_shared<ReplayFlags>();
  CLI::App* cmd = app.add_subcommand(
      "replay",
      "Play a recorded run again headless: exit 0 with the recorded outcome, 1 when it departs from the "
      "recording, 2 when the file is not a whole recording of this content");
  cmd->add_option("FILE", flags->file, "The recording (trainer demo or run --record, or the page's)")
      ->required();
  addSettingOptions(*cmd, flags->settings, true, false);
  cmd->add_flag("--quiet", flags->quiet, "Print only the verdict, not the run's log");
  return {cmd, [flags](std::ostream& out, std::ostream& err) { return replay(*flags, out, err); }};
}

}  // namespace trainer::app

#include "app/ContentRun.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "app/RecordingFile.h"
#include "app/Runner.h"
#include "app/StopSignals.h"
#include "app/Summary.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "native/LogSinks.h"
#include "platform/Log.h"
#include "platform/UploadEndpoint.h"
#include "run/Recorder.h"
#include "run/Run.h"

namespace trainer::app {

int runContent(const RunFlags& f, bool demo, std::ostream& out, std::ostream& err) {
  const std::string contentDir = resolveContentDir(f.settings);
  // The script is parsed whole before anything runs.
  std::optional<TraineeScript> script;
  std::vector<ScriptError> errors;
  if (demo) {
    // The demo's script is a file of the content folder, read as the loader reads the others.
    const std::string scriptPath = contentDir + "/demo.trainee";
    std::string text;
    std::string why;
    if (!std::filesystem::exists(std::filesystem::symlink_status(scriptPath))) {
      err << escapeControls(fmt::format(
                 "trainer: no demo trainee script at {}; the demo needs the bundled content", scriptPath))
          << '\n';
      return kExitUsage;
    }
    if (!content::readContentFile(contentDir, "demo.trainee", text, why)) {
      err << escapeControls(
                 fmt::format("trainer: cannot read the demo trainee script {}: {}", scriptPath, why))
          << '\n';
      return kExitUsage;
    }
    script = parseTraineeScript(text, scriptPath, errors);
  } else if (!f.script.empty()) {
    script = loadTraineeScript(f.script, errors);
  }
  for (const auto& e : errors) err << formatScriptError(script->name, e) << '\n';
  if (!errors.empty()) return kExitUsage;
  Outcome outcome;
  std::string unkept;
  std::string recorded;  // what became of the recording, when one was asked for
  bool recordFailed = false;
  // Outlives the host, whose store and files report to it.
  run::Recorder recorder;
  {  // the run ends, and its host goes, before the outcome is told
    run::Run run([&out](const std::string& line) { out << line << '\n'; });
    if (const auto failed = run.load(contentDir, [&err](const std::string& line) { err << line << '\n'; })) {
      err << fmt::format("trainer: {}; `trainer check --content {}` lists its issues\n", failed->message,
                         contentDir);
      return kExitUsage;
    }

    OpenedServices opened = openServices(f.settings, run.serviceLog());
    opened.settings.authorMode = f.author;
    // A refused endpoint does not stop the run: the outbox keeps its forms until it is mended.
    if (const std::string& url = opened.settings.uploadUrl; !url.empty()) {
      if (const std::string problem = uploadEndpointProblem(url); !problem.empty())
        err << fmt::format(
            "trainer: settings error: the upload endpoint ({}) {} is {}; runs are kept in the outbox\n",
            f.settings.uploadUrl.empty() ? "TRAINER_UPLOAD_URL" : "--upload-url", shownUrl(url), problem);
    }
    if (!f.record.empty()) opened.services = recorder.observe(std::move(opened.services));
    Host& host = run.open(std::move(opened.services), opened.settings);
    addFileSink(
        host.log(), opened.settings.dataDir + kLogFileName,
        escapeControls(fmt::format("trainer {} started {:%Y-%m-%d %H:%M:%S} UTC; content {}",
                                   demo ? "demo" : "run", fmt::gmtime(std::time(nullptr)), contentDir)));
    const UploadNotes uploads(host.log());
    StopSignals signals(true);
    Runner runner(host, f.options, out);
    runner.setStopFlag(StopSignals::flag());
    if (!f.record.empty())
      runner.record(recorder,
                    {run.content().digest(), {}, {}, 1, false, demo ? "trainer demo" : "trainer run", {}});
    outcome = runner.start(demo ? std::string() : f.scene);
    if (outcome.exitCode == kExitOk) outcome = script ? runner.run(*script) : runner.runUnscripted();
    signals.disarm();
    // The recording ends with the frames, failed or not: a run that failed is the one to look at.
    if (recorder.recording()) {
      const std::uint64_t frames = recorder.frames();
      const std::string bytes = recorder.finish();
      std::string why;
      if (writeFileWhole(f.record, bytes, why)) {
        recorded = fmt::format("recorded {} frames ({} bytes) to {}", frames, bytes.size(), f.record);
      } else {
        recorded = fmt::format("cannot write the recording to {}: {}", f.record, why);
        recordFailed = true;
      }
    }
    runner.settleUploads();
    unkept = unkeptNote(host.prefs());
    if (demo && outcome.exitCode == kExitOk) {
      RunSummary summary = summarizeRestaurantRun(host, uploads);
      summary.unkept = unkept;
      out << formatSummary(summary);
    }
    out.flush();
  }
  if (outcome.exitCode != kExitOk) err << "trainer: " << escapeControls(outcome.message) << '\n';
  if (!recorded.empty()) (recordFailed ? err : out) << "trainer: " << escapeControls(recorded) << '\n';
  if (recordFailed && outcome.exitCode == kExitOk) outcome.exitCode = kExitFailed;
  // A run whose store kept nothing has not done its work, however well it went.
  if (!unkept.empty()) {
    err << "trainer: " << escapeControls(unkept) << '\n';
    if (outcome.exitCode == kExitOk) outcome.exitCode = kExitFailed;
  }
  return outcome.exitCode;
}

}  // namespace trainer::app

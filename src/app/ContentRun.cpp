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
#include "app/Runner.h"
#include "app/StopSignals.h"
#include "app/Summary.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "native/LogSinks.h"
#include "platform/Log.h"
#include "platform/UploadEndpoint.h"

namespace trainer::app {

namespace {

// Loads the content folder and checks every scene; a folder with errors is refused before the
// run begins, so no scene breaks half-way through it.
std::unique_ptr<content::Content> loadContent(const std::string& dir, std::ostream& err) {
  std::vector<content::Issue> issues;
  auto loaded = content::Content::load(dir, issues);
  if (loaded) {
    auto more = loaded->check();
    issues.insert(issues.end(), more.begin(), more.end());
  }
  int errors = 0;
  for (const auto& issue : issues)
    if (issue.severity == content::Issue::Severity::Error) {
      err << issue.format() << '\n';
      ++errors;
    }
  if (!loaded || errors) {
    err << fmt::format(
        "trainer: the content in {} cannot be run; `trainer check --content {}` lists its issues\n", dir,
        dir);
    return nullptr;
  }
  return loaded;
}

}  // namespace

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
  auto loaded = loadContent(contentDir, err);
  if (!loaded) return kExitUsage;

  OpenedServices opened = openServices(f.settings, out);
  opened.settings.authorMode = f.author;
  // A refused endpoint does not stop the run: the outbox keeps its forms until it is mended.
  if (const std::string& url = opened.settings.uploadUrl; !url.empty()) {
    if (const std::string problem = uploadEndpointProblem(url); !problem.empty())
      err << fmt::format(
          "trainer: settings error: the upload endpoint ({}) {} is {}; runs are kept in the outbox\n",
          f.settings.uploadUrl.empty() ? "TRAINER_UPLOAD_URL" : "--upload-url", shownUrl(url), problem);
  }
  Outcome outcome;
  std::string unkept;
  {
    Host host(std::move(opened.services), opened.settings);
    AttachedLog attached(*opened.log, host);
    addFileSink(
        host.log(), opened.settings.dataDir + kLogFileName,
        escapeControls(fmt::format("trainer {} started {:%Y-%m-%d %H:%M:%S} UTC; content {}",
                                   demo ? "demo" : "run", fmt::gmtime(std::time(nullptr)), contentDir)));
    const UploadNotes uploads(host.log());
    loaded->install(host);
    StopSignals signals(true);
    Runner runner(host, f.options, out);
    runner.setStopFlag(StopSignals::flag());
    outcome = runner.start(demo ? std::string() : f.scene);
    if (outcome.exitCode == kExitOk) outcome = script ? runner.run(*script) : runner.runUnscripted();
    signals.disarm();
    runner.settleUploads();
    unkept = unkeptNote(opened.store);
    if (demo && outcome.exitCode == kExitOk) {
      RunSummary summary = summarizeRestaurantRun(host, uploads);
      summary.unkept = unkept;
      out << formatSummary(summary);
    }
    out.flush();
  }
  if (outcome.exitCode != kExitOk) err << "trainer: " << escapeControls(outcome.message) << '\n';
  // A run whose store kept nothing has not done its work, however well it went.
  if (!unkept.empty()) {
    err << "trainer: " << escapeControls(unkept) << '\n';
    if (outcome.exitCode == kExitOk) outcome.exitCode = kExitFailed;
  }
  return outcome.exitCode;
}

}  // namespace trainer::app

#include "app/Cli.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/AppServices.h"
#include "app/Runner.h"
#include "app/Summary.h"
#include "app/TraineeScript.h"
#include "content/Commands.h"
#include "content/Content.h"
#include "native/LogSinks.h"

namespace trainer::app {

namespace {

volatile std::sig_atomic_t gStop = 0;
extern "C" void onStopSignal(int) { gStop = 1; }

// Ends a run between frames on Ctrl-C, so the host is destroyed cleanly.
class StopSignals {
 public:
  StopSignals() {
    gStop = 0;
    int_ = std::signal(SIGINT, onStopSignal);
    term_ = std::signal(SIGTERM, onStopSignal);
  }
  ~StopSignals() {
    std::signal(SIGINT, int_);
    std::signal(SIGTERM, term_);
  }

 private:
  void (*int_)(int) = SIG_DFL;
  void (*term_)(int) = SIG_DFL;
};

struct RunFlags {
  SettingsFlags settings;
  RunOptions options;
  std::string script;
  std::string scene;
};

void addSettingOptions(CLI::App& cmd, SettingsFlags& flags, bool content, bool data) {
  if (content)
    cmd.add_option("--content", flags.contentDir,
                   "Content folder (default: TRAINER_CONTENT_DIR, else the bundled content)");
  if (data)
    cmd.add_option("--data-dir", flags.dataDir, "Persistent data directory (default: TRAINER_DATA_DIR)");
}

void addRunOptions(CLI::App& cmd, RunFlags& f) {
  addSettingOptions(cmd, f.settings, true, true);
  cmd.add_option("--upload-url", f.settings.uploadUrl, "Upload endpoint (default: TRAINER_UPLOAD_URL)");
  cmd.add_option("--fps", f.options.fps, "Frames a second")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd.add_option("--time-scale", f.options.timeScale, "Scene seconds per real second")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd.add_flag("--realtime", f.options.realtime, "Pace frames to the wall clock");
  cmd.add_option("--max-seconds", f.options.maxSeconds,
                 "Scene time limit of the run; reaching it fails a script")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd.add_option("--click-timeout", f.options.clickTimeout,
                 "Scene seconds a click, toggle or key waits for its control")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
}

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

int runContent(const RunFlags& f, bool demo, std::ostream& out, std::ostream& err) {
  const std::string contentDir = resolveContentDir(f.settings);
  std::string scriptPath = f.script;
  if (demo) {
    scriptPath = contentDir + "/demo.trainee";
    if (!std::ifstream(scriptPath)) {
      err << fmt::format("trainer: no demo trainee script at {}; the demo needs the bundled content\n",
                         scriptPath);
      return kExitUsage;
    }
  }
  // The script is parsed whole before anything runs.
  std::optional<TraineeScript> script;
  if (!scriptPath.empty()) {
    std::vector<ScriptError> errors;
    script = loadTraineeScript(scriptPath, errors);
    for (const auto& e : errors) err << formatScriptError(script->name, e) << '\n';
    if (!errors.empty()) return kExitUsage;
  }
  auto loaded = loadContent(contentDir, err);
  if (!loaded) return kExitUsage;

  OpenedServices opened = openServices(f.settings, out);
  RecordingWebClient* web = opened.web;
  Outcome outcome;
  {
    Host host(std::move(opened.services), opened.settings);
    AttachedLog attached(*opened.log, host);
    addFileSink(host.log(), opened.settings.dataDir + kLogFileName);
    const UploadNotes uploads(host.log());
    loaded->install(host);
    StopSignals signals;
    Runner runner(host, f.options, out);
    runner.setStopFlag(&gStop);
    outcome = runner.start(demo ? std::string() : f.scene);
    if (outcome.exitCode == kExitOk) outcome = script ? runner.run(*script) : runner.runUnscripted();
    if (demo && outcome.exitCode == kExitOk) out << formatSummary(summarizeRestaurantRun(host, web, uploads));
    out.flush();
  }
  if (outcome.exitCode != kExitOk) err << "trainer: " << outcome.message << '\n';
  return outcome.exitCode;
}

std::string shownValue(const PrefStore::Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
  return nlohmann::json(std::get<std::string>(v)).dump();
}

int runPrefs(const SettingsFlags& flags, const std::string& action, const std::string& key, std::ostream& out,
             std::ostream& err) {
  OpenedServices opened = openServices(flags, err);
  PrefStore& prefs = *opened.services.prefs;
  if (action == "dump") {
    for (const auto& [k, v] : prefs.entries())
      out << nlohmann::json(k).dump() << ": " << shownValue(v) << '\n';
    return kExitOk;
  }
  if (action == "get") {
    for (const auto& [k, v] : prefs.entries())
      if (k == key) {
        out << (std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : shownValue(v)) << '\n';
        return kExitOk;
      }
    err << fmt::format("trainer: {} is not set in {}\n", nlohmann::json(key).dump(), opened.settings.dataDir);
    return kExitFailed;
  }
  const std::size_t count = prefs.entries().size();
  prefs.deleteAll();
  out << fmt::format("wiped {} key{} in {}\n", count, count == 1 ? "" : "s", opened.settings.dataDir);
  return kExitOk;
}

// Inspecting starts a scene, whose scripts may write the store and files: it runs on in-memory
// services so the trainee's data is never touched.
int runInspectCommand(const SettingsFlags& flags, const std::string& scene, bool json, std::ostream& out,
                      std::ostream& err) {
  std::vector<content::Issue> issues;
  const std::string dir = resolveContentDir(flags);
  auto loaded = content::Content::load(dir, issues);
  if (!loaded) {
    for (const auto& issue : issues) err << issue.format() << '\n';
    return kExitUsage;
  }
  Host host;
  return content::runInspect(host, *loaded, scene, json, out, err);
}

}  // namespace

int runProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"The trainer: runs the training modules headless, scripted or as they are."};
  app.require_subcommand(1);

  RunFlags demoFlags;
  CLI::App* demo =
      app.add_subcommand("demo", "Play a whole restaurant run with the built-in trainee, then sum it up");
  addRunOptions(*demo, demoFlags);

  RunFlags runFlags;
  CLI::App* run = app.add_subcommand("run", "Run the content, driven by a trainee script when one is given");
  addRunOptions(*run, runFlags);
  run->add_option("--script", runFlags.script, "Trainee script")->check(CLI::ExistingFile);
  run->add_option("--scene", runFlags.scene,
                  "Scene to start at, by name or build index (default: the first)");

  SettingsFlags prefsFlags;
  std::string prefsKey;
  CLI::App* prefs = app.add_subcommand("prefs", "Show or wipe the persistent store");
  addSettingOptions(*prefs, prefsFlags, false, true);
  prefs->require_subcommand(1);
  prefs->fallthrough();
  CLI::App* dump = prefs->add_subcommand("dump", "Print every key and value");
  CLI::App* get = prefs->add_subcommand("get", "Print one key's value");
  get->add_option("KEY", prefsKey, "The key")->required();
  CLI::App* wipe = prefs->add_subcommand("wipe", "Delete every key");

  SettingsFlags checkFlags;
  CLI::App* check = app.add_subcommand("check", "Validate every scene of the content; exit code 0 or 2");
  addSettingOptions(*check, checkFlags, true, false);

  SettingsFlags inspectFlags;
  std::string inspectScene;
  bool inspectJson = false;
  CLI::App* inspect =
      app.add_subcommand("inspect", "Print a scene's object tree once its scripts have started");
  addSettingOptions(*inspect, inspectFlags, true, false);
  inspect->add_option("--scene", inspectScene, "Scene name or build index")->required();
  inspect->add_flag("--json", inspectJson, "JSON for tools");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }

  if (*demo) return runContent(demoFlags, true, out, err);
  if (*run) return runContent(runFlags, false, out, err);
  if (*prefs) return runPrefs(prefsFlags, *dump ? "dump" : *get ? "get" : "wipe", prefsKey, out, err);
  (void)wipe;
  if (*check) return content::runCheck(resolveContentDir(checkFlags), out);
  if (*inspect) return runInspectCommand(inspectFlags, inspectScene, inspectJson, out, err);
  return kExitUsage;
}

}  // namespace trainer::app

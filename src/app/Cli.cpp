#include "app/Cli.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "app/AppServices.h"
#include "app/Runner.h"
#include "app/SiteServer.h"
#include "app/Summary.h"
#include "app/TraineeScript.h"
#include "content/Commands.h"
#include "content/Content.h"
#include "native/CurlWebClient.h"
#include "native/LogSinks.h"
#include "platform/Log.h"
#include "platform/UploadEndpoint.h"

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
  bool author = false;
};

void addSettingOptions(CLI::App& cmd, SettingsFlags& flags, bool content, bool data) {
  if (content)
    cmd.add_option("--content", flags.contentDir,
                   "Content folder (default: TRAINER_CONTENT_DIR, else the bundled content)");
  if (data)
    cmd.add_option("--data-dir", flags.dataDir, "Persistent data directory (default: TRAINER_DATA_DIR)");
}

// A finite number from `low` to `high`. CLI11's own number checks let "nan" and "inf" through,
// and a frame rate or time scale far off the usual ones makes a run that never ends.
CLI::Validator finiteWithin(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < low || value > high)
          return fmt::format("{} is not a number from {} to {}", text, low, high);
        return {};
      },
      fmt::format("NUMBER in [{} - {}]", low, high));
}

void addRunOptions(CLI::App& cmd, RunFlags& f) {
  addSettingOptions(cmd, f.settings, true, true);
  cmd.add_option("--upload-url", f.settings.uploadUrl, "Upload endpoint (default: TRAINER_UPLOAD_URL)");
  cmd.add_option("--fps", f.options.fps, "Frames a second")
      ->check(finiteWithin(1, 1000))
      ->capture_default_str();
  cmd.add_option("--time-scale", f.options.timeScale, "Scene seconds per real second")
      ->check(finiteWithin(0.001, 1000))
      ->capture_default_str();
  cmd.add_flag("--realtime", f.options.realtime, "Pace frames to the wall clock");
  cmd.add_flag("--author", f.author,
               "Show the controls for trainers and authors (the shortcut to the end, the log check)");
  cmd.add_option("--max-seconds", f.options.maxSeconds,
                 "Scene time limit of the run; reaching it fails a script")
      ->check(finiteWithin(0.001, 1e6))
      ->capture_default_str();
  cmd.add_option("--click-timeout", f.options.clickTimeout,
                 "Scene seconds a click, toggle or key waits for its control")
      ->check(finiteWithin(0.001, 1e6))
      ->capture_default_str();
  f.options.uploadWait = static_cast<double>(CurlWebClient::Options{}.totalTimeoutMs) / 1000.0;
  cmd.add_option("--upload-wait", f.options.uploadWait,
                 "Seconds the end of a run waits for uploads in flight (default: the request time-out)")
      ->check(finiteWithin(0, 3600))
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
    StopSignals signals;
    Runner runner(host, f.options, out);
    runner.setStopFlag(&gStop);
    outcome = runner.start(demo ? std::string() : f.scene);
    if (outcome.exitCode == kExitOk) outcome = script ? runner.run(*script) : runner.runUnscripted();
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

// JSON text escapes control characters; a stored text that is not UTF-8 shows its bad bytes
// replaced rather than ending the dump.
std::string jsonText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shownValue(const PrefStore::Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
  return jsonText(std::get<std::string>(v));
}

int runPrefs(const SettingsFlags& flags, const std::string& action, const std::string& key, std::ostream& out,
             std::ostream& err) {
  // Reading a store must not make one: a mistyped folder would print nothing and leave an empty
  // store behind.
  const std::string dir = resolveDataDir(flags);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(dir + SqlitePrefStore::kFileName, ec))) {
    const std::string note =
        escapeControls(fmt::format("no store in {} ({} is missing): nothing has run with this data directory",
                                   dir, SqlitePrefStore::kFileName));
    if (action == "wipe") {
      out << note << "; nothing to wipe\n";
      return kExitOk;
    }
    err << "trainer: " << note << '\n';
    return kExitFailed;
  }
  OpenedServices opened = openServices(flags, err);
  PrefStore& prefs = *opened.services.prefs;
  if (action == "dump") {
    for (const auto& [k, v] : prefs.entries()) out << jsonText(k) << ": " << shownValue(v) << '\n';
    return kExitOk;
  }
  if (action == "get") {
    for (const auto& [k, v] : prefs.entries())
      if (k == key) {
        out << (std::holds_alternative<std::string>(v) ? escapeControls(std::get<std::string>(v))
                                                       : shownValue(v))
            << '\n';
        return kExitOk;
      }
    err << fmt::format("trainer: {} is not set in {}\n", jsonText(key),
                       escapeControls(opened.settings.dataDir));
    return kExitFailed;
  }
  const std::size_t count = prefs.entries().size();
  prefs.deleteAll();
  if (const std::string unkept = unkeptNote(opened.store); !unkept.empty()) {
    err << "trainer: nothing was wiped: " << escapeControls(opened.store->unkept()) << '\n';
    return kExitFailed;
  }
  out << fmt::format("wiped {} key{} in {}\n", count, count == 1 ? "" : "s",
                     escapeControls(opened.settings.dataDir));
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

struct ServeFlags {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string site = TRAINER_DEFAULT_SITE_DIR;
};

// Serves the site until Ctrl-C.
int runServe(const ServeFlags& f, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(f.site) / "index.html", ec)) {
    err << fmt::format("trainer: no built site in {}; `scripts/bootstrap web` builds it\n", f.site);
    return kExitUsage;
  }
  SiteServer server(f.site);
  const int port = server.bind(f.host, f.port);
  if (!port) {
    err << fmt::format(
        "trainer: cannot listen on {}:{} (another program may hold the port; --port 0 takes a free one)\n",
        f.host, f.port);
    return kExitFailed;
  }
  const std::string host = f.host.find(':') != std::string::npos ? "[" + f.host + "]" : f.host;
  out << fmt::format("Serving {} at http://{}:{}/ (Ctrl-C stops)", f.site, host, port) << std::endl;
  StopSignals signals;
  std::atomic<bool> done = false;
  std::thread watcher([&] {
    while (!done) {
      if (gStop) {
        server.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  server.run();
  done = true;
  watcher.join();
  return kExitOk;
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

  ServeFlags serveFlags;
  CLI::App* serve =
      app.add_subcommand("serve", "Serve the built browser site (scripts/bootstrap web builds it)");
  serve->add_option("--port", serveFlags.port, "Port (0: any free one)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serve->add_option("--host", serveFlags.host, "Address to listen on")->capture_default_str();
  serve->add_option("--site", serveFlags.site, "The site folder")->capture_default_str();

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
  if (*serve) return runServe(serveFlags, out, err);
  return kExitUsage;
}

}  // namespace trainer::app

// A whole demo run of the bundled content on the browser build: the core compiled to WebAssembly,
// the page's storage behind the store and the files, driven by the scripted trainee, in node.
// Usage: web_demo CONTENT_DIR (the folder is read from the real file system).
#include <fmt/format.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "records/Keys.h"
#include "web/WebServices.h"

using namespace trainer;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: web_demo CONTENT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<content::Issue> issues;
  auto loaded = content::Content::load(dir, issues);
  if (!loaded) {
    for (const auto& issue : issues) std::cerr << issue.format() << '\n';
    return 2;
  }
  std::vector<app::ScriptError> errors;
  auto script = app::loadTraineeScript(dir + "/demo.trainee", errors);
  if (!errors.empty()) {
    for (const auto& e : errors) std::cerr << app::formatScriptError(script.name, e) << '\n';
    return 2;
  }

  Log serviceLog;
  serviceLog.addSink([](double, std::string_view line) { std::cout << line << '\n'; });
  {
    Settings settings;
    settings.contentDir = dir;
    settings.dataDir = web::kPageDataPath;
    Host host(web::makePageServices(serviceLog), settings);
    loaded->install(host);
    app::Runner runner(host, {}, std::cout);
    auto outcome = runner.start();
    if (outcome.exitCode == app::kExitOk) outcome = runner.run(script);
    if (outcome.exitCode != app::kExitOk) {
      std::cerr << "web_demo: " << outcome.message << '\n';
      return 1;
    }
  }

  // What the run left must be in the page's storage itself, as a reloaded page finds it.
  int failures = 0;
  const Services reloaded = web::makePageServices(serviceLog);
  const auto score = reloaded.prefs->getInt(keys::TamwickScore);
  if (score != 100) {
    std::cerr << fmt::format("web_demo: the stored TamwickScore is {}, not 100\n", score);
    ++failures;
  }
  const std::string results = reloaded.files->dataPath() + std::string(keys::TamwickResultsFile);
  const auto lines = reloaded.files->readLines(results);
  if (!lines || lines->empty() || lines->back() != "ABC,100") {
    std::cerr << fmt::format("web_demo: {} does not end with the row ABC,100\n", results);
    ++failures;
  }
  return failures ? 1 : 0;
}

/*
 * Adds the inspect subcommand. Its action loads the content folder and, if that works, hands the
 * scene to runInspect on a Host made for this one call; otherwise it prints the issues found and
 * returns the usage exit code. The options must be parsed before the action is called, as it reads
 * them only then.
 */
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/Runner.h"
#include "content/Commands.h"
#include "content/Content.h"
#include "platform/Host.h"

namespace trainer::app {

namespace {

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

struct InspectFlags {
  SettingsFlags settings;
  std::string scene;
  bool json = false;
};

}  // namespace

Command addInspectCommand(CLI::App& app) {
  // CLI11 writes the parsed values into these fields after this function has returned, so the
  // returned action shares ownership of them.
  auto flags = std::make_shared<InspectFlags>();
  CLI::App* inspect =
      app.add_subcommand("inspect", "Print a scene's object tree once its scripts have started");
  addSettingOptions(*inspect, flags->settings, true, false);
  inspect->add_option("--scene", flags->scene, "Scene name or build index")->required();
  inspect->add_flag("--json", flags->json, "JSON for tools");
  return {inspect, [flags](std::ostream& out, std::ostream& err) {
            return runInspectCommand(flags->settings, flags->scene, flags->json, out, err);
          }};
}

}  // namespace trainer::app

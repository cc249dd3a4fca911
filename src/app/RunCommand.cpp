/*
 * Adds the run subcommand, which takes a script and a starting scene besides the options it shares
 * with demo.
 */
#include <memory>

#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/ContentRun.h"

namespace trainer::app {

Command addRunCommand(CLI::App& app) {
  auto flags = std::make_shared<RunFlags>();
  CLI::App* run = app.add_subcommand("run", "Run the content, driven by a trainee script when one is given");
  addRunOptions(*run, *flags);
  // Checked while parsing, so a missing script is refused before any content is run.
  run->add_option("--script", flags->script, "Trainee script")->check(CLI::ExistingFile);
  run->add_option("--scene", flags->scene, "Scene to start at, by name or build index (default: the first)");
  return {run, [flags](std::ostream& out, std::ostream& err) { return runContent(*flags, false, out, err); }};
}

}  // namespace trainer::app

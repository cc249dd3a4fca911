/*
 * Adds the demo subcommand, which shares its options and runContent with the run subcommand and
 * differs in passing true for the demo flag.
 */
#include <memory>

#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/ContentRun.h"

namespace trainer::app {

Command addDemoCommand(CLI::App& app) {
  auto flags = std::make_shared<RunFlags>();
  CLI::App* demo =
      app.add_subcommand("demo", "Play a whole restaurant run with the built-in trainee, then sum it up");
  addRunOptions(*demo, *flags);
  return {demo, [flags](std::ostream& out, std::ostream& err) { return runContent(*flags, true, out, err); }};
}

}  // namespace trainer::app

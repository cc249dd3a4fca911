/*
 * Builds the command line, parses it and runs the one subcommand given. Each subcommand is
 * registered before the parse and hands back its action, which runs only once the parse has
 * succeeded.
 */
#include "app/Cli.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <vector>

#include "app/Command.h"
#include "app/Runner.h"

namespace trainer::app {

int runProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"The trainer: runs the training modules headless, scripted or as they are."};
  app.require_subcommand(1);
  // The order of the help text.
  const std::vector<Command> commands = {addDemoCommand(app),  addRunCommand(app),   addReplayCommand(app),
                                         addPrefsCommand(app), addCheckCommand(app), addInspectCommand(app),
                                         addServeCommand(app), addUsersCommand(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help too and gives it code 0, so help ends as success and real parse
    // errors as kExitUsage.
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }
  for (const Command& command : commands)
    if (*command.cli) return command.run(out, err);
  return kExitUsage;
}

}  // namespace trainer::app

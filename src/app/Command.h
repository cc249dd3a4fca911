#pragma once
// The subcommands of `trainer`, one file each. Each adds itself to the command line and hands back
// what runs when it is the one given.
#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>

namespace trainer::app {

struct Command {
  CLI::App* cli = nullptr;
  // Runs once the whole command line has been parsed; returns the exit code.
  std::function<int(std::ostream& out, std::ostream& err)> run;
};

Command addDemoCommand(CLI::App& app);
Command addRunCommand(CLI::App& app);
Command addReplayCommand(CLI::App& app);
Command addPrefsCommand(CLI::App& app);
Command addCheckCommand(CLI::App& app);
Command addInspectCommand(CLI::App& app);
Command addServeCommand(CLI::App& app);
Command addUsersCommand(CLI::App& app);

}  // namespace trainer::app

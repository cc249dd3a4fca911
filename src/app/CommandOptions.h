#pragma once
// Options more than one subcommand takes.
#include <CLI/CLI.hpp>
#include <string>

#include "app/Runner.h"
#include "native/SettingsResolver.h"

namespace trainer::app {

struct RunFlags {
  SettingsFlags settings;
  RunOptions options;
  std::string script;
  std::string scene;
  bool author = false;
  std::string record;  // where the run's recording goes; empty: none
};

// --content and --data-dir, as the subcommand needs them.
void addSettingOptions(CLI::App& cmd, SettingsFlags& flags, bool content, bool data);

// --database: the results database, as serve and users take it.
void addDatabaseOption(CLI::App& cmd, std::string& database);
// The results database: --database, else TRAINER_DATABASE, else results.sqlite3 in the data
// directory. An address can carry a password, so it is never printed as given.
std::string resultsDatabaseAddress(const std::string& database, const Settings& settings);

// The options of a run of the content (demo and run).
void addRunOptions(CLI::App& cmd, RunFlags& flags);

// A finite number from `low` to `high`.
CLI::Validator finiteWithin(double low, double high);

}  // namespace trainer::app

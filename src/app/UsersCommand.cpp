/*
 * Adds, removes and lists the trainers kept in the results database. addUsersCommand declares the
 * options and returns a callback; once the command line is parsed, the callback finds the chosen
 * action and hands it to runUsers. The name and the password are checked before the database is
 * opened, so unusable input leaves it untouched. Results go to `out`, prompts and errors to `err`,
 * and the exit code separates wrong usage from an operation that failed.
 */
#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/Runner.h"
#include "native/SettingsResolver.h"
#include "native/SqlDatabase.h"
#include "server/ResultsApi.h"
#include "server/ResultsStore.h"
#include "server/Users.h"

namespace trainer::app {

namespace {

// Filled while the command line is parsed. The add and remove actions share `name`, which works
// because exactly one action is accepted per call.
struct UsersFlags {
  SettingsFlags settings;
  std::string database;
  std::string name;
  bool replace = false;
};

// One line from the terminal with its echo off, the prompt on `err`; nullopt at the input's end.
std::optional<std::string> hiddenLine(std::ostream& err, const std::string& prompt) {
  err << prompt << std::flush;
  termios old{};
  // tcgetattr fails when the input is not a terminal; the settings are then neither changed nor
  // restored.
  const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the newline, so the next prompt or message begins on a line of its own.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also throws away what was typed before the prompt, so stray earlier keys do not
    // end up in the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  // Restored before the result is looked at, so the echo comes back at the end of input too.
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (!got) return std::nullopt;
  return line;
}

// The new password: typed twice at a terminal, else the first line of standard input.
std::optional<std::string> readPassword(const std::string& name, std::ostream& err) {
  if (!isatty(STDIN_FILENO)) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // A line piped in with a CRLF ending would otherwise carry the '\r' into the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  auto first = hiddenLine(err, fmt::format("Password for {}: ", name));
  if (!first) return std::nullopt;
  auto again = hiddenLine(err, "The same again: ");
  if (!again || *again != *first) {
    err << "trainer: the two passwords differ; nothing was changed\n";
    return std::nullopt;
  }
  return first;
}

int runUsers(const std::string& action, const UsersFlags& f, std::ostream& out, std::ostream& err) {
  // list takes no name, so f.name is empty then and must not be checked.
  if (action != "list") {
    if (auto problem = server::UserStore::nameProblem(f.name)) {
      err << "trainer: " << *problem << '\n';
      return kExitUsage;
    }
  }
  std::optional<std::string> password;
  if (action == "add") {
    password = readPassword(f.name, err);
    if (!password) {
      err << "trainer: no password was given (type it at the terminal, or give it as one line on standard "
             "input)\n";
      return kExitUsage;
    }
    // Checked here so that a refused password ends with the usage code before any database is
    // opened.
    if (auto problem = server::UserStore::passwordProblem(*password)) {
      err << "trainer: " << *problem << '\n';
      return kExitUsage;
    }
  }
  std::unique_ptr<server::ResultsStore> store;
  try {
    const Settings settings = resolveSettings(f.settings, TRAINER_DEFAULT_CONTENT_DIR);
    store = std::make_unique<server::ResultsStore>(
        native::openSqlDatabase(resultsDatabaseAddress(f.database, settings), 1));
    // Works on the store just opened, which `store` keeps alive until the function returns.
    server::UserStore users(*store);
    const std::string where = store->database().describe();
    if (action == "list") {
      for (const server::TrainerUser& u : users.list())
        out << u.name << "  added " << server::isoTime(u.createdAt) << '\n';
      return kExitOk;
    }
    if (action == "remove") {
      if (!users.remove(f.name)) {
        err << fmt::format("trainer: there is no trainer {} in {}\n", f.name, where);
        return kExitFailed;
      }
      out << fmt::format("removed trainer {} from {}\n", f.name, where);
      return kExitOk;
    }
    // Only add gets this far, list and remove having returned above, so `password` holds a value.
    switch (users.add(f.name, *password, f.replace)) {
      case server::UserStore::Added::New:
        out << fmt::format("added trainer {} to {}\n", f.name, where);
        return kExitOk;
      case server::UserStore::Added::Replaced:
        out << fmt::format("set a new password for trainer {} in {}; their sessions are ended\n", f.name,
                           where);
        return kExitOk;
      // Leaves the switch for the error below: the name is taken, and the message points to
      // --replace.
      case server::UserStore::Added::Exists:
        break;
    }
    err << fmt::format("trainer: trainer {} already exists in {} (--replace sets a new password)\n", f.name,
                       where);
    return kExitFailed;
  } catch (const std::exception& e) {
    err << fmt::format("trainer: the results database cannot be used: {}\n", e.what());
    return kExitFailed;
  }
}

}  // namespace

Command addUsersCommand(CLI::App& app) {
  // The options write into this object during parsing, after this function has returned. The
  // shared pointer held by the returned callback keeps it alive until then, so the callback must
  // be kept through parsing.
  auto flags = std::make_shared<UsersFlags>();
  CLI::App* users = app.add_subcommand("users", "The trainers who may read results in trainer serve");
  // Exactly one action is required, so parsing refuses a bare `users` before the callback can run.
  users->require_subcommand(1);
  users->fallthrough();  // --database and --data-dir after the action, too
  addDatabaseOption(*users, flags->database);
  addSettingOptions(*users, flags->settings, false, true);
  CLI::App* add = users->add_subcommand(
      "add", "Add a trainer; the password is typed at the terminal, or read as one line from standard input");
  add->add_option("NAME", flags->name, "The trainer's name (visible ASCII, no spaces or ':')")->required();
  add->add_flag("--replace", flags->replace,
                "Set a new password for an existing trainer (ends their sessions)");
  CLI::App* remove = users->add_subcommand("remove", "Remove a trainer and end their sessions");
  remove->add_option("NAME", flags->name, "The trainer's name")->required();
  users->add_subcommand("list", "List the trainers");
  return {users, [flags, users](std::ostream& out, std::ostream& err) {
            // A subcommand converts to true when it was given on the command line. get_subcommand
            // throws for a name it does not know, so these names must match those registered
            // above.
            for (const char* action : {"add", "remove", "list"})
              if (*users->get_subcommand(action)) return runUsers(action, *flags, out, err);
            return kExitUsage;
          }};
}

}  // namespace trainer::app

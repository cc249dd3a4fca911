/*
 * Adds the prefs subcommand and its three actions over the store of a data directory. The returned
 * action turns the parsed subcommand into a word and hands it to runPrefs, which opens an existing
 * store and then dumps, gets or wipes. Results go to out; failures, and the lines of the service
 * log, go to err.
 */
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <variant>

#include "app/AppServices.h"
#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/Runner.h"
#include "content/Commands.h"
#include "native/NativeServices.h"
#include "native/SettingsResolver.h"
#include "platform/PrefStore.h"
#include "run/ServiceLog.h"

namespace trainer::app {

namespace {

// JSON text escapes control characters; a stored text that is not UTF-8 shows its bad bytes
// replaced rather than ending the dump.
std::string jsonText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shownValue(const PrefStore::Value& v) {
  // The type stays visible: the integer 7 shows as 7, the string 7 as "7" in quotes. A third
  // alternative in the variant would make std::get throw below.
  if (const auto* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
  return jsonText(std::get<std::string>(v));
}

int runPrefs(const SettingsFlags& flags, const std::string& action, const std::string& key, std::ostream& out,
             std::ostream& err) {
  const std::string dir = resolveDataDir(flags);
  run::ServiceLog log([&err](const std::string& line) { err << line << '\n'; });
  std::string missing;
  // Reading takes nothing of the disk: a full one must not be said to lose anything.
  const std::unique_ptr<PrefStore> store = openExistingPrefStore(dir, log.log(), action != "wipe", missing);
  if (!store) {
    // A mistyped folder says so, and is left without a store.
    const std::string note = escapeControls(missing + ": nothing has run with this data directory");
    // With no store there are no keys to delete, so a wipe succeeds, while a dump or get fails
    // below.
    if (action == "wipe") {
      out << note << "; nothing to wipe\n";
      return kExitOk;
    }
    err << "trainer: " << note << '\n';
    return kExitFailed;
  }
  PrefStore& prefs = *store;
  if (action == "dump") {
    for (const auto& [k, v] : prefs.entries()) out << jsonText(k) << ": " << shownValue(v) << '\n';
    return kExitOk;
  }
  if (action == "get") {
    for (const auto& [k, v] : prefs.entries())
      if (k == key) {
        // A string is printed without the quotes that dump adds, but still with its control
        // characters escaped.
        out << (std::holds_alternative<std::string>(v) ? escapeControls(std::get<std::string>(v))
                                                       : shownValue(v))
            << '\n';
        return kExitOk;
      }
    err << fmt::format("trainer: {} is not set in {}\n", jsonText(key), escapeControls(dir));
    return kExitFailed;
  }
  // Counted before the wipe, since the entries are gone afterwards.
  const std::size_t count = prefs.entries().size();
  prefs.deleteAll();
  if (const std::string unkept = prefs.unkept(); !unkept.empty()) {
    err << "trainer: nothing was wiped: " << escapeControls(unkept) << '\n';
    return kExitFailed;
  }
  out << fmt::format("wiped {} key{} in {}\n", count, count == 1 ? "" : "s", escapeControls(dir));
  return kExitOk;
}

struct PrefsFlags {
  SettingsFlags settings;
  std::string key;
};

}  // namespace

Command addPrefsCommand(CLI::App& app) {
  auto flags = std::make_shared<PrefsFlags>();
  CLI::App* prefs = app.add_subcommand("prefs", "Show or wipe the persistent store");
  addSettingOptions(*prefs, flags->settings, false, true);
  prefs->require_subcommand(1);
  // CLI11 subcommands inherit this setting when they are added, so it must precede the
  // add_subcommand calls; it lets a setting option stand after dump, get or wipe.
  prefs->fallthrough();
  CLI::App* dump = prefs->add_subcommand("dump", "Print every key and value");
  CLI::App* get = prefs->add_subcommand("get", "Print one key's value");
  get->add_option("KEY", flags->key, "The key")->required();
  prefs->add_subcommand("wipe", "Delete every key");
  return {prefs, [flags, dump, get](std::ostream& out, std::ostream& err) {
            // Wipe is the fallback, so a new subcommand must be tested for ahead of it, or it
            // would delete every key.
            return runPrefs(flags->settings, *dump ? "dump" : *get ? "get" : "wipe", flags->key, out, err);
          }};
}

}  // namespace trainer::app

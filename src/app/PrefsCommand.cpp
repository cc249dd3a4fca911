#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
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
#include "platform/PrefStore.h"

namespace trainer::app {

namespace {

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
  // Reading takes nothing of the disk: a full one must not be said to lose anything.
  OpenedServices opened = openServices(flags, err, action != "wipe");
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
  prefs->fallthrough();
  CLI::App* dump = prefs->add_subcommand("dump", "Print every key and value");
  CLI::App* get = prefs->add_subcommand("get", "Print one key's value");
  get->add_option("KEY", flags->key, "The key")->required();
  prefs->add_subcommand("wipe", "Delete every key");
  return {prefs, [flags, dump, get](std::ostream& out, std::ostream& err) {
            return runPrefs(flags->settings, *dump ? "dump" : *get ? "get" : "wipe", flags->key, out, err);
          }};
}

}  // namespace trainer::app

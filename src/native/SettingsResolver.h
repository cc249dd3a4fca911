#pragma once
// Where the settings come from: command-line values first, then the environment, then defaults.
#include <functional>
#include <optional>
#include <string>

#include "platform/Services.h"

namespace trainer {

// Values given on the command line; an empty text means "not given".
struct SettingsFlags {
  std::string dataDir;
  std::string uploadUrl;
  std::string contentDir;
};

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnv(const char* name);

// TRAINER_DATA_DIR, TRAINER_UPLOAD_URL and TRAINER_CONTENT_DIR stand between the flags and the
// defaults; an empty variable counts as unset. The data directory defaults to the user's data
// directory for the program, is created when missing, and its text always ends with '/'. The
// upload endpoint has no default.
Settings resolveSettings(const SettingsFlags& flags, const std::string& defaultContentDir,
                         const EnvLookup& env = processEnv);

// The data directory `resolveSettings` would give, without creating it.
std::string resolveDataDir(const SettingsFlags& flags, const EnvLookup& env = processEnv);

// "$XDG_DATA_HOME/trainer/", else "$HOME/.local/share/trainer/".
std::string defaultDataDir(const EnvLookup& env = processEnv);

}  // namespace trainer

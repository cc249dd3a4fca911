#pragma once
// The settings and the real services a run of the program stands on.
#include <optional>
#include <string>

#include "app/Runner.h"
#include "platform/Host.h"

namespace trainer::app {

// What the command line gave; unset values come from the environment, then the defaults.
struct SettingFlags {
  std::optional<std::string> contentDir;
  std::optional<std::string> dataDir;
  std::optional<std::string> uploadUrl;
};

// The content folder: the flag, else TRAINER_CONTENT_DIR, else the bundled content.
std::string resolveContentDir(const SettingFlags& flags);

struct OpenedServices {
  Services services;
  Settings settings;
  RecordingWebClient* web = nullptr;  // owned by `services`
};

// Opens the store, the files and the web client of the data directory.
OpenedServices openServices(const SettingFlags& flags);

}  // namespace trainer::app

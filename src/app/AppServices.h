#pragma once
// The settings and the real services a run of the program stands on.
#include <string>

#include "native/SettingsResolver.h"
#include "platform/Host.h"
#include "platform/PrefStore.h"

namespace trainer::app {

// The content folder: the flag, else TRAINER_CONTENT_DIR, else the bundled content. Unlike the
// full settings, it creates no data directory.
std::string resolveContentDir(const SettingsFlags& flags);

struct OpenedServices {
  Settings settings;
  Services services;
};

// Resolves the settings and opens the store, files and web client of the data directory, which
// write to `log` (a run's service log, which must outlive them).
OpenedServices openServices(const SettingsFlags& flags, Log& log);

// What of the values written since it opened the store did not keep, and why: "nothing of this
// run was kept: ..." or "not everything of this run was kept: ...". Empty when it kept them all.
std::string unkeptNote(const PrefStore& store);

}  // namespace trainer::app

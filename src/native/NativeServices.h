#pragma once
// The services a run of the native program stands on: the SQLite store, files on disk and
// libcurl web requests.
#include "platform/Log.h"
#include "platform/Services.h"

namespace trainer {

// Builds the services in `settings.dataDir`; problems opening them go to `log`. `readOnly`: the
// store is only read.
Services makeServices(const Settings& settings, Log& log, bool readOnly = false);

}  // namespace trainer

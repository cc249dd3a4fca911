#pragma once
// The services a run of the native program stands on: the SQLite store, files on disk and
// libcurl web requests.
#include <memory>
#include <string>

#include "platform/Log.h"
#include "platform/PrefStore.h"
#include "platform/Services.h"

namespace trainer {

// Builds the services in `settings.dataDir`; problems opening them go to `log`.
Services makeServices(const Settings& settings, Log& log);

// The store an earlier run left in `dataDir` (ending with a separator), opened to be read only
// (`readOnly`: it is not asked to take a write, so a full disk is not said to lose anything) or
// to be changed. Null when the folder holds none, with what is missing in `missing`: reading a
// store never makes one.
std::unique_ptr<PrefStore> openExistingPrefStore(const std::string& dataDir, Log& log, bool readOnly,
                                                 std::string& missing);

}  // namespace trainer

#pragma once
// The services a real run stands on: the SQLite store, files on disk and libcurl web requests.
#include "platform/Host.h"

namespace trainer {

// Builds the services in `settings.dataDir`; problems opening them go to `log` (see relayLog
// for handing those lines to the host's log).
Services makeServices(const Settings& settings, Log& log);

}  // namespace trainer

#pragma once
// What a host stands on from outside: its settings and the backends of its services. A backend
// includes this, never the whole host.
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "platform/PrefStore.h"
#include "platform/WebClient.h"

namespace trainer {

struct Settings {
  std::string dataDir;     // ends with a separator
  std::string uploadUrl;   // the upload endpoint; empty: none set
  std::string contentDir;  // the content folder
  // For trainers and authors checking the content: shows the controls a trainee never meets.
  bool authorMode = false;
};

struct Services {
  std::unique_ptr<PrefStore> prefs;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<WebClient> web;
};

}  // namespace trainer

#pragma once
// What a host stands on from outside: its settings and the backends of its services. A backend
// includes this, never the whole host.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/PrefStore.h"
#include "platform/UploadOutbox.h"
#include "platform/WebClient.h"

namespace trainer {

struct Settings {
  std::string dataDir;     // ends with a separator
  std::string uploadUrl;   // the upload endpoint; empty: none set
  std::string contentDir;  // the content folder
  // For trainers and authors checking the content: shows the controls a trainee never meets.
  bool authorMode = false;
};

// Makes the upload outbox over the host's files and web client, for the endpoint given; `log` is
// the host's, to be called on the frame thread alone.
using OutboxFactory = std::function<std::unique_ptr<UploadOutbox>(FileSystem& files, WebClient& web,
                                                                  const std::string& endpoint,
                                                                  std::function<void(std::string_view)> log)>;

struct Services {
  std::unique_ptr<PrefStore> prefs;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<WebClient> web;
  // None: the outbox works on the frame thread, in the host's poll.
  OutboxFactory outbox;
};

}  // namespace trainer

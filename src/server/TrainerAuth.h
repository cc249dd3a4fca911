#pragma once
// Who may read results: the hook through which the read API asks whether a request comes from a
// trainer (by HTTP Basic credentials or a session cookie). Trainees' writes never pass here.
#include <optional>
#include <string>

#include "native/HttpServer.h"

namespace trainer::server {

class TrainerAuth {
 public:
  virtual ~TrainerAuth() = default;
  // The name of the trainer `request` speaks for, or nullopt when it speaks for none.
  virtual std::optional<std::string> trainer(const native::HttpRequest& request) = 0;
};

// Refuses every request: the read API is closed until trainers are set up.
class NoTrainers : public TrainerAuth {
 public:
  std::optional<std::string> trainer(const native::HttpRequest&) override { return std::nullopt; }
};

}  // namespace trainer::server

#pragma once
// Who may read results: the hook through which the read API asks whether a request comes from a
// trainer (by HTTP Basic credentials or a session cookie), and whether a trainee's run may be
// taken.
#include <string>
#include <variant>

#include "native/HttpServer.h"

namespace trainer::server {

class TrainerAuth {
 public:
  // The trainer's name, or the answer to give the request instead (401 with its challenge, 429
  // while its address is slowed, ...).
  using Outcome = std::variant<std::string, native::HttpResponse>;

  virtual ~TrainerAuth() = default;
  // `change`: the request changes the results, so one that a browser's cookie speaks for must
  // also show that it comes from this site's own pages.
  virtual Outcome trainer(const native::HttpRequest& request, bool change) = 0;
  // Whether a trainee's run may be taken: always, unless the site wants a key with each.
  virtual bool mayIngest(const native::HttpRequest&) { return true; }
};

// Refuses every request: the read API is closed until trainers are set up.
class NoTrainers : public TrainerAuth {
 public:
  Outcome trainer(const native::HttpRequest&, bool) override {
    return native::HttpResponse::text(401, "no trainers are set up: `trainer users add NAME` adds one\n");
  }
};

}  // namespace trainer::server

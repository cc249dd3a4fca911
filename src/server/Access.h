#pragma once
// Who may do what in the results service. Trainers prove who they are with HTTP Basic (for
// scripts: `curl -u NAME:PASS`) or with the session cookie that the sign-in page gives a browser;
// trainees send runs without either, as they would fill in a web form, unless the site set an
// ingest key. A browser's changes made on the strength of its cookie must also carry a header
// that no other site's page can make it send.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "native/HttpServer.h"
#include "server/LoginThrottle.h"
#include "server/Sessions.h"
#include "server/TrainerAuth.h"
#include "server/Users.h"

namespace trainer::server {

class TrainerAccess : public TrainerAuth {
 public:
  static constexpr std::string_view kSessionCookie = "trainer_session";
  // Required on every change a cookie speaks for (a cross-site page cannot add it without a
  // preflight that this server never grants); it also keeps the browser's own password prompt
  // away from the dashboard's requests.
  static constexpr std::string_view kRequestHeader = "X-Trainer-Request";
  static constexpr std::string_view kLoginPath = "/trainer/login";
  static constexpr std::string_view kLogoutPath = "/trainer/logout";
  static constexpr std::string_view kSessionPath = "/trainer/session";
  static constexpr std::string_view kHomePath = "/trainer/";

  struct Options {
    std::string ingestKey;  // empty: anyone may send a run
    int checkSlots = 4;     // passwords checked at once (each takes 64 MiB for a moment)
  };

  TrainerAccess(UserStore& users, SessionStore& sessions, LoginThrottle& throttle, Options options);

  // The trainer a request speaks for, or the answer to give it instead: 401 (with a Basic
  // challenge unless the request carries kRequestHeader), 429 with Retry-After while its
  // address is slowed, 503 when every slot for checking passwords is taken. A change that a
  // cookie speaks for must also carry kRequestHeader and come from this site's own origin (403).
  Outcome trainer(const native::HttpRequest& request, bool change) override;

  // With an ingest key set, a run is taken only with it as the query parameter "key" (compared
  // in constant time).
  bool mayIngest(const native::HttpRequest& request) override;

  // For pages: the trainer whose session cookie the request carries.
  std::optional<std::string> signedIn(const native::HttpRequest& request);
  // A page's answer to a browser that is not signed in: to the sign-in page, and back after.
  static native::HttpResponse toLogin(const native::HttpRequest& request);

  // The sign-in page (GET and POST kLoginPath), signing out (POST kLogoutPath) and who is signed
  // in (GET kSessionPath: {"trainer": NAME}, or 401); nullopt for any other path.
  std::optional<native::HttpResponse> handle(const native::HttpRequest& request);

 private:
  struct Proven {
    std::string name;
    bool byCookie = false;
  };
  std::variant<Proven, native::HttpResponse> authenticate(const native::HttpRequest& request);
  std::variant<Proven, native::HttpResponse> basic(const native::HttpRequest& request,
                                                   std::string_view credentials);
  // Checks a password within the throttle and the slots: true, false, or the answer to give.
  std::variant<bool, native::HttpResponse> check(const native::HttpRequest& request, std::string_view name,
                                                 std::string_view password, bool page);
  native::HttpResponse page(const native::HttpRequest& request);
  native::HttpResponse login(const native::HttpRequest& request);
  native::HttpResponse logout(const native::HttpRequest& request);

  UserStore& users_;
  SessionStore& sessions_;
  LoginThrottle& throttle_;
  Options options_;
  std::string ingestKeyDigest_;
  std::atomic<int> checking_{0};
};

// The value of cookie `name` in a Cookie header ("a=1; trainer_session=..."), or empty.
std::string_view cookieValue(std::string_view header, std::string_view name);
// Whether `origin` (an Origin header) is the request's own site; an absent one counts as such.
bool sameOrigin(const native::HttpRequest& request);

}  // namespace trainer::server

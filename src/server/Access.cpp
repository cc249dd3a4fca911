/*
 * Decides which trainer a request speaks for and whether a run may be sent in, and answers the
 * sign-in, sign-out and session paths. An API call goes through trainer and authenticate, which
 * take Basic credentials or the session cookie; the sign-in form goes through handle, page and
 * login. Both routes meet in check, so the throttle and the limit on simultaneous checks cover
 * scripts and browsers together. A refusal travels back as a finished HttpResponse inside a
 * variant, and callers pass it on unchanged.
 */
#include "server/Access.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "native/Secrets.h"
#include "server/Form.h"

namespace trainer::server {

namespace {

using native::HttpRequest;
using native::HttpResponse;

constexpr int kBusyRetrySeconds = 1;

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

HttpResponse problem(int status, std::string_view message) {
  // By default dump throws on text that is not UTF-8; the replace handler writes U+FFFD instead,
  // so the refusal still goes out.
  HttpResponse r = HttpResponse::json(status, nlohmann::json{{"error", message}}.dump(
                                                  -1, ' ', false, nlohmann::json::error_handler_t::replace));
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

// Rounds up, so a client that waits the stated time does not come back early: 1 ms and 1000 ms
// give 1, 1001 ms gives 2.
std::int64_t secondsFor(std::int64_t ms) { return (ms + 999) / 1000; }

HttpResponse withRetry(HttpResponse r, std::int64_t seconds) {
  r.headers.push_back({"Retry-After", std::to_string(seconds)});
  return r;
}

std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Where a sign-in may lead back to: a page of the dashboard, never another site.
std::string safeNext(std::string_view next) {
  const std::string_view home = TrainerAccess::kHomePath;
  // A double slash is refused anywhere, not just in front, and so is a backslash, which browsers
  // read as a slash. Thus "/trainer/runs" passes, while "/trainer//x" and "/elsewhere" become the
  // home path.
  if (next.size() > 512 || !next.starts_with(home) || next.find("//") != std::string_view::npos ||
      next.find('\\') != std::string_view::npos)
    return std::string(home);
  // The result can end up in a Location header, where a line break would start another header.
  for (const char c : next)
    if (c < ' ' || c == 0x7f) return std::string(home);
  return std::string(next);
}

// The sign-in page: one form, styled in place, with nothing fetched from anywhere.
HttpResponse loginPage(int status, std::string_view next, std::string_view message) {
  // A format string for fmt: the braces of the CSS are doubled to come out single, and the two {}
  // take the message paragraph and the value of next, in that order.
  constexpr std::string_view kPage = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Trainer sign-in</title>
<style>
:root {{ color-scheme: light dark; font-family: system-ui, sans-serif; }}
body {{ margin: 0; min-height: 100vh; display: grid; place-items: center; background: Canvas; color: CanvasText; }}
form {{ width: min(22rem, calc(100vw - 2rem)); display: grid; gap: .75rem; padding: 1.5rem; border: 1px solid GrayText; border-radius: .5rem; box-sizing: border-box; }}
h1 {{ font-size: 1.3rem; margin: 0 0 .25rem; }}
label {{ display: grid; gap: .25rem; }}
input {{ font: inherit; padding: .5rem; }}
button {{ font: inherit; padding: .6rem; cursor: pointer; }}
.message {{ margin: 0; padding: .5rem; border-left: 4px solid #c62828; }}
</style>
</head>
<body>
<form method="post" action="/trainer/login">
<h1>Trainer sign-in</h1>
{}<label>Name <input name="name" autocomplete="username" required autofocus></label>
<label>Password <input name="password" type="password" autocomplete="current-password" required></label>
<input type="hidden" name="next" value="{}">
<button type="submit">Sign in</button>
</form>
</body>
</html>
)";
  const std::string shown =
      message.empty() ? std::string()
                      : fmt::format("<p class=\"message\" role=\"alert\">{}</p>\n", htmlEscaped(message));
  HttpResponse r;
  r.status = status;
  r.body = fmt::format(kPage, shown, htmlEscaped(next));
  // The style element needs 'unsafe-inline' to apply. Referrer-Policy is same-origin because under
  // no-referrer browsers send "Origin: null" with the form's POST, which sameOrigin would refuse.
  r.headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Cache-Control", "no-store"},
      {"Content-Security-Policy",
       "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri "
       "'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
  };
  return r;
}

HttpResponse seeOther(std::string location) {
  HttpResponse r;
  r.status = 303;
  r.headers = {{"Location", std::move(location)}, {"Cache-Control", "no-store"}};
  return r;
}

// Signing in and signing out both build the cookie here, so name and path agree and the later one
// replaces the earlier; a maxAge of 0 makes the browser drop it.
std::string sessionCookie(const HttpRequest& request, std::string_view token, std::int64_t maxAge) {
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Strict{}", TrainerAccess::kSessionCookie,
                     token, maxAge, request.secure ? "; Secure" : "");
}

std::string percentEncoded(std::string_view text) {
  std::string out;
  // Bytes are read as unsigned, so 0xC3 becomes %C3; a negative char would be formatted with a
  // minus sign.
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Ends an admitted attempt however the check leaves.
class Attempt {
 public:
  Attempt(LoginThrottle& throttle, std::string_view address) : throttle_(throttle), address_(address) {}
  ~Attempt() { throttle_.finish(address_, succeeded_); }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  void succeeded(bool ok) { succeeded_ = ok; }

 private:
  LoginThrottle& throttle_;
  std::string address_;
  bool succeeded_ = true;  // an attempt that never reached the check is no failure
};

}  // namespace

// Names are compared exactly and the first match wins. The result is a view into header and must
// not outlive it; a cookie with an empty value looks the same as none.
std::string_view cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = trimmed(header.substr(0, semicolon));
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return {};
}

bool sameOrigin(const HttpRequest& request) {
  const std::string_view origin = request.header("origin");
  if (origin.empty()) return true;
  const std::string_view host = request.header("host");
  return !host.empty() && origin == fmt::format("{}://{}", request.secure ? "https" : "http", host);
}

TrainerAccess::TrainerAccess(UserStore& users, SessionStore& sessions, LoginThrottle& throttle,
                             Options options)
    : users_(users), sessions_(sessions), throttle_(throttle), options_(std::move(options)) {
  if (!options_.ingestKey.empty()) ingestKeyDigest_ = native::sha256Hex(options_.ingestKey);
  // With no slots, check would answer 503 to every attempt it admits, so there is at least one.
  if (options_.checkSlots < 1) options_.checkSlots = 1;
}

std::variant<TrainerAccess::Proven, HttpResponse> TrainerAccess::authenticate(const HttpRequest& request) {
  const std::string_view authorization = trimmed(request.header("authorization"));
  // An Authorization header takes precedence: when one is present the cookie is not looked at,
  // even if the scheme is not Basic or the password is wrong.
  if (!authorization.empty()) {
    const std::size_t space = authorization.find(' ');
    if (space != std::string_view::npos && sameText(authorization.substr(0, space), "Basic"))
      return basic(request, trimmed(authorization.substr(space + 1)));
  } else if (const std::string_view token = cookieValue(request.header("cookie"), kSessionCookie);
             !token.empty()) {
    if (auto who = sessions_.trainer(token)) return Proven{std::move(*who), true};
  }
  HttpResponse r = problem(401, "reading results needs a trainer's sign-in");
  if (request.header(kRequestHeader).empty())
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"trainer\", charset=\"UTF-8\""});
  return r;
}

TrainerAuth::Outcome TrainerAccess::trainer(const HttpRequest& request, bool change) {
  auto outcome = authenticate(request);
  if (auto* refusal = std::get_if<HttpResponse>(&outcome)) return std::move(*refusal);
  Proven& who = std::get<Proven>(outcome);
  // Reads skip these tests, and so do changes proven with Basic credentials, so a script needs no
  // extra header.
  if (change && who.byCookie) {
    if (request.header(kRequestHeader).empty())
      return problem(403,
                     fmt::format("a change made from the dashboard carries the header {}", kRequestHeader));
    if (!sameOrigin(request)) return problem(403, "a change to the results comes from this site's own pages");
  }
  return std::move(who.name);
}

std::variant<TrainerAccess::Proven, HttpResponse> TrainerAccess::basic(const HttpRequest& request,
                                                                       std::string_view credentials) {
  const auto decoded = native::base64Decode(credentials);
  // Failed decoding and a missing colon both end as npos and share one answer. The split is at the
  // first colon, so "ann:a:b" means name "ann" and password "a:b"; a name cannot contain a colon.
  const std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
  if (colon == std::string::npos) {
    HttpResponse r = problem(401, "the Basic credentials are not base64 of NAME:PASSWORD");
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"trainer\", charset=\"UTF-8\""});
    return r;
  }
  const std::string_view name = std::string_view(*decoded).substr(0, colon);
  auto checked = check(request, name, std::string_view(*decoded).substr(colon + 1), false);
  if (auto* refusal = std::get_if<HttpResponse>(&checked)) return std::move(*refusal);
  if (std::get<bool>(checked)) return Proven{std::string(name), false};
  HttpResponse r = problem(401, "wrong name or password");
  r.headers.push_back({"WWW-Authenticate", "Basic realm=\"trainer\", charset=\"UTF-8\""});
  return r;
}

std::variant<bool, HttpResponse> TrainerAccess::check(const HttpRequest& request, std::string_view name,
                                                      std::string_view password, bool page) {
  // An attempt refused here was not counted as under way, so finish must not run for it. That is
  // why Attempt is created only after this return.
  if (const std::int64_t wait = throttle_.admit(request.peer); wait > 0) {
    const std::int64_t seconds = secondsFor(wait);
    const std::string message =
        fmt::format("too many failed sign-ins from this address; try again in {} second{}", seconds,
                    seconds == 1 ? "" : "s");
    // The page gets an empty next, which safeNext turns into the home path when the form is sent
    // again.
    return withRetry(page ? loginPage(429, "", message) : problem(429, message), seconds);
  }
  Attempt attempt(throttle_, request.peer);
  // fetch_add returns the count before this attempt: with 4 slots, 0 to 3 go on and 4 is refused.
  // A refused attempt must take its increment back, or that slot would stay occupied. Attempt then
  // reports no failure, so a busy server does not slow the address down.
  if (checking_.fetch_add(1) >= options_.checkSlots) {
    checking_.fetch_sub(1);
    constexpr std::string_view kBusy = "too many sign-ins at once; try again in a moment";
    return withRetry(page ? loginPage(503, "", kBusy) : problem(503, kBusy), kBusyRetrySeconds);
  }
  // Gives the slot back on return or exception. Declared after attempt, it is destroyed first, so
  // the slot is free before the throttle hears the outcome.
  struct Slot {
    std::atomic<int>& count;
    ~Slot() { count.fetch_sub(1); }
  } slot{checking_};
  const bool ok = users_.check(name, password);
  // Not reached when users_.check throws; attempt then keeps its default, and the address is not
  // charged with a failure.
  attempt.succeeded(ok);
  return ok;
}

bool TrainerAccess::mayIngest(const HttpRequest& request) {
  if (ingestKeyDigest_.empty()) return true;
  FormFields params;
  std::string error;
  // A query that parseForm rejects is refused as a whole, even if it holds the right key. Repeated
  // names are rejected too, so the first "key" found is the only one.
  if (!parseForm(request.query, 16, params, error)) return false;
  // Hashing the offered value gives both sides the same length, so the comparison does not depend
  // on how long the key is.
  for (const auto& [name, value] : params)
    if (name == "key") return native::equalInConstantTime(native::sha256Hex(value), ingestKeyDigest_);
  return false;
}

std::optional<std::string> TrainerAccess::signedIn(const HttpRequest& request) {
  const std::string_view token = cookieValue(request.header("cookie"), kSessionCookie);
  if (token.empty()) return std::nullopt;
  return sessions_.trainer(token);
}

HttpResponse TrainerAccess::toLogin(const HttpRequest& request) {
  return seeOther(fmt::format("{}?next={}", kLoginPath, percentEncoded(safeNext(request.path))));
}

std::optional<HttpResponse> TrainerAccess::handle(const HttpRequest& request) {
  if (request.path != kLoginPath && request.path != kLogoutPath && request.path != kSessionPath)
    return std::nullopt;
  try {
    return page(request);
  } catch (const native::SqlError& e) {
    // Only an unreachable database gets this page, with a retry after 1 * 5 = 5 seconds; other SQL
    // errors go on to the caller.
    if (e.fault() != native::SqlFault::Unavailable) throw;
    return withRetry(loginPage(503, kHomePath, "The results database cannot be reached; try again shortly."),
                     kBusyRetrySeconds * 5);
  }
}

HttpResponse TrainerAccess::page(const HttpRequest& request) {
  const bool read = request.method == "GET" || request.method == "HEAD";
  if (request.path == kSessionPath) {
    if (!read) {
      HttpResponse r = problem(405, "who is signed in is read with GET");
      r.headers.push_back({"Allow", "GET, HEAD"});
      return r;
    }
    const auto who = signedIn(request);
    if (!who) return problem(401, "not signed in");
    HttpResponse r = HttpResponse::json(200, nlohmann::json{{"trainer", *who}}.dump());
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
  }
  if (request.path == kLogoutPath) {
    if (request.method == "POST") return logout(request);
    HttpResponse r = problem(405, "signing out is a POST");
    r.headers.push_back({"Allow", "POST"});
    return r;
  }
  if (request.method == "POST") return login(request);
  if (!read) {
    HttpResponse r = problem(405, "the sign-in page takes GET and POST");
    r.headers.push_back({"Allow", "GET, HEAD, POST"});
    return r;
  }
  FormFields params;
  std::string error;
  std::string next(kHomePath);
  if (parseForm(request.query, 16, params, error))
    for (const auto& [name, value] : params)
      if (name == "next") next = safeNext(value);
  // A browser with a live session skips the form and goes straight to next, which is the home path
  // if the query could not be read.
  if (signedIn(request)) return seeOther(next);
  return loginPage(200, next, "");
}

HttpResponse TrainerAccess::login(const HttpRequest& request) {
  // A page of another site must not sign a trainer's browser in under someone else's name.
  if (!sameOrigin(request)) return loginPage(403, kHomePath, "Sign in from this site's own page.");
  FormFields fields;
  std::string error;
  if (!parseForm(request.body, 16, fields, error))
    return loginPage(400, kHomePath, "The form was not readable.");
  std::string name, password, next(kHomePath);
  // Field order does not matter, and parseForm has refused repeats, so nothing is overwritten. A
  // missing field keeps its default: empty, or the home path for next.
  for (auto& [key, value] : fields) {
    if (key == "name") name = std::move(value);
    if (key == "password") password = std::move(value);
    if (key == "next") next = safeNext(value);
  }
  if (name.empty() || password.empty()) return loginPage(400, next, "Give a name and a password.");
  auto checked = check(request, name, password, true);
  if (auto* refusal = std::get_if<HttpResponse>(&checked)) return std::move(*refusal);
  if (!std::get<bool>(checked)) return loginPage(401, next, "Wrong name or password.");
  const std::string token = sessions_.open(name);
  HttpResponse r = seeOther(next);
  r.headers.push_back({"Set-Cookie", sessionCookie(request, token, sessions_.lifetime().count())});
  return r;
}

HttpResponse TrainerAccess::logout(const HttpRequest& request) {
  if (!sameOrigin(request)) return problem(403, "signing out comes from this site's own pages");
  // The session is closed in the store as well as in the browser; the expired cookie goes out even
  // when the request carried none.
  if (const std::string_view token = cookieValue(request.header("cookie"), kSessionCookie); !token.empty())
    sessions_.close(token);
  HttpResponse r = seeOther(std::string(kLoginPath));
  r.headers.push_back({"Set-Cookie", sessionCookie(request, "", 0)});
  return r;
}

}  // namespace trainer::server

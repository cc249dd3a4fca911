// Trainers, their sessions and who may do what: the stores against both engines, and the
// sign-in page, HTTP Basic, the cookie and the slowing of failed sign-ins through requests.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "native/Secrets.h"
#include "server/Access.h"
#include "server/Form.h"
#include "server/ResultsApi.h"
#include "server/StoreBackends.h"
#include "server/XapiRuns.h"

namespace trainer::server {
namespace {

using native::HttpRequest;
using native::HttpResponse;
using testing::Backend;

// Takes the first header of that name, compared case for case, and gives an empty string when
// there is none, so a check against "" means that the header was not sent.
std::string headerOf(const HttpResponse& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return {};
}

// Requests come from the same peer unless a test names another, so failed sign-ins within one test
// add up against one address.
HttpRequest request(std::string method, std::string path, std::string peer = "192.0.2.7") {
  HttpRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.peer = std::move(peer);
  r.headers.push_back({"host", "site.test:8080"});
  return r;
}

HttpRequest withBasic(HttpRequest r, std::string_view name, std::string_view password) {
  r.headers.push_back(
      {"authorization", "Basic " + native::base64Encode(fmt::format("{}:{}", name, password))});
  return r;
}

HttpRequest loginPost(std::string_view name, std::string_view password, std::string peer = "192.0.2.7") {
  HttpRequest r = request("POST", "/trainer/login", std::move(peer));
  r.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  r.body = encodeForm(
      {{"name", std::string(name)}, {"password", std::string(password)}, {"next", "/trainer/runs"}});
  return r;
}

// Each test runs once per storage engine on a scratch database of its own. The members are built
// in order of declaration and that order matters: the stores need the open database, and access_
// needs the three objects before it. The store and the throttle read clock_ through a lambda, so a
// test moves time, in milliseconds, by adding to it, and nothing waits for real.
class AccessTest : public ::testing::TestWithParam<Backend> {
 protected:
  std::int64_t clock_ = 1'772'356'400'000;
  testing::ScratchDatabase scratch_{GetParam()};
  ResultsStore store_{scratch_.open(), [this] { return clock_; }};
  UserStore users_{store_};
  SessionStore sessions_{store_, std::chrono::hours(1)};
  LoginThrottle throttle_{[this] { return clock_; }};
  TrainerAccess access_{users_, sessions_, throttle_, {}};

  void SetUp() override { ASSERT_EQ(users_.add("sam", "correct horse", false), UserStore::Added::New); }

  // The trainer a request proves, or its refusal's status.
  std::variant<std::string, int> who(const HttpRequest& r, bool change = false) {
    auto outcome = access_.trainer(r, change);
    if (auto* name = std::get_if<std::string>(&outcome)) return *name;
    return std::get<HttpResponse>(outcome).status;
  }
  // Signs in through the page and returns the cookie's token.
  std::string signIn(bool secure = false) {
    HttpRequest r = loginPost("sam", "correct horse");
    r.secure = secure;
    const HttpResponse answer = *access_.handle(r);
    EXPECT_EQ(answer.status, 303) << answer.body;
    const std::string cookie = headerOf(answer, "Set-Cookie");
    // Cuts the attributes off at the first semicolon, which leaves the name and value. The token
    // is copied out while the temporary substring still exists.
    return std::string(cookieValue(cookie.substr(0, cookie.find(';')), TrainerAccess::kSessionCookie));
  }
  // Puts another cookie first, so the lookup has to find the session cookie by name and not by
  // place.
  static HttpRequest withCookie(HttpRequest r, std::string_view token) {
    r.headers.push_back({"cookie", fmt::format("theme=dark; {}={}", TrainerAccess::kSessionCookie, token)});
    return r;
  }
};

TEST_P(AccessTest, TrainersAreAddedListedReplacedAndRemoved) {
  EXPECT_EQ(users_.add("sam", "another password", false), UserStore::Added::Exists);
  EXPECT_TRUE(users_.check("sam", "correct horse")) << "a refused add leaves the password";
  EXPECT_EQ(users_.add("alex", "password two", false), UserStore::Added::New);
  ASSERT_EQ(users_.list().size(), 2u);
  EXPECT_EQ(users_.list()[0].name, "alex");

  EXPECT_FALSE(users_.check("sam", "Correct horse"));
  EXPECT_FALSE(users_.check("sam", ""));
  EXPECT_FALSE(users_.check("nobody", "correct horse"));
  EXPECT_FALSE(users_.check("alex", "correct horse"));

  // Opened under the old password, to show below that replacing the password ends it.
  const std::string token = sessions_.open("sam");
  EXPECT_EQ(users_.add("sam", "a new password", true), UserStore::Added::Replaced);
  EXPECT_TRUE(users_.check("sam", "a new password"));
  EXPECT_FALSE(users_.check("sam", "correct horse"));
  EXPECT_FALSE(sessions_.trainer(token)) << "a new password ends the old sessions";

  EXPECT_TRUE(users_.remove("alex"));
  EXPECT_FALSE(users_.remove("alex"));
  ASSERT_EQ(users_.list().size(), 1u);
  EXPECT_FALSE(users_.check("alex", "password two"));
}

TEST_P(AccessTest, SessionsLastTheirLifetimeAndEndWithTheirTrainer) {
  const std::string token = sessions_.open("sam");
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(sessions_.trainer(token), "sam");
  // Swaps the last character for a different one, so the length stays right and only the value is
  // wrong. A final 'A' becomes 'B', because putting 'A' there again would change nothing.
  EXPECT_FALSE(sessions_.trainer(token.substr(0, 42) + (token.back() == 'A' ? "B" : "A")));
  // The lifetime is one hour, 3,600,000 ms. The token still works 1 ms before that but not at the
  // exact hour, and its use in between does not extend it.
  clock_ += 3'600'000 - 1;
  EXPECT_EQ(sessions_.trainer(token), "sam");
  clock_ += 1;
  EXPECT_FALSE(sessions_.trainer(token)) << "expired";

  const std::string second = sessions_.open("sam");
  sessions_.close(second);
  EXPECT_FALSE(sessions_.trainer(second));
  const std::string third = sessions_.open("sam");
  // Only a digest of the token is kept.
  const auto kept =
      store_.database().transact(native::SqlDatabase::Access::Read, [](native::SqlTransaction& tx) {
        auto rows = tx.query("SELECT token_hash FROM sessions");
        std::vector<std::string> out;
        while (rows->next()) out.emplace_back(rows->text(0));
        return out;
      });
  // The expired first session and the closed second one have left no row, so the table holds just
  // the third.
  EXPECT_EQ(kept, std::vector<std::string>{native::sha256Hex(third)});
  users_.remove("sam");
  EXPECT_FALSE(sessions_.trainer(third));
}

TEST_P(AccessTest, BasicCredentialsAndTheCookieEachProveATrainer) {
  HttpRequest api = request("GET", "/api/runs");
  EXPECT_EQ(who(withBasic(api, "sam", "correct horse")), (std::variant<std::string, int>("sam")));
  EXPECT_EQ(who(withBasic(api, "sam", "wrong horse")), (std::variant<std::string, int>(401)));
  // Basic joins name and password with a colon and the first one divides them, so this reads as
  // the name sam with the password "x:correct horse". That is also why a trainer's name may not
  // hold a colon.
  EXPECT_EQ(who(withBasic(api, "sam:x", "correct horse")), (std::variant<std::string, int>(401)));
  HttpRequest garbled = api;
  garbled.headers.push_back({"authorization", "Basic !!!"});
  EXPECT_EQ(who(garbled), (std::variant<std::string, int>(401)));

  // A browser is asked for a password only when the request did not come from the dashboard.
  const HttpResponse bare = std::get<HttpResponse>(access_.trainer(api, false));
  EXPECT_EQ(bare.status, 401);
  EXPECT_NE(headerOf(bare, "WWW-Authenticate").find("Basic"), std::string::npos);
  HttpRequest fromPage = api;
  fromPage.headers.push_back({"x-trainer-request", "1"});
  EXPECT_EQ(headerOf(std::get<HttpResponse>(access_.trainer(fromPage, false)), "WWW-Authenticate"), "");

  // The failed credentials above stay within the failures that cost no wait, so this sign-in from
  // the same address is still admitted.
  const std::string token = signIn();
  EXPECT_EQ(who(withCookie(api, token)), (std::variant<std::string, int>("sam")));
  EXPECT_EQ(who(withCookie(api, "not-a-token")), (std::variant<std::string, int>(401)));

  // A change on the strength of the cookie needs the dashboard's header and the site's origin;
  // Basic credentials are never sent by a browser on another site's behalf without a prompt.
  HttpRequest del = withCookie(request("DELETE", "/api/runs/1"), token);
  EXPECT_EQ(who(del, true), (std::variant<std::string, int>(403)));
  del.headers.push_back({"x-trainer-request", "1"});
  EXPECT_EQ(who(del, true), (std::variant<std::string, int>("sam")));
  del.headers.push_back({"origin", "http://evil.test"});
  EXPECT_EQ(who(del, true), (std::variant<std::string, int>(403)));
  EXPECT_EQ(who(withBasic(request("DELETE", "/api/runs/1"), "sam", "correct horse"), true),
            (std::variant<std::string, int>("sam")));
}

TEST_P(AccessTest, TheSignInPageGivesAStrictCookieAndSigningOutEndsIt) {
  const HttpResponse page = *access_.handle(request("GET", "/trainer/login"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form method=\"post\" action=\"/trainer/login\">"), std::string::npos);
  EXPECT_EQ(page.body.find("src="), std::string::npos) << "nothing is loaded from elsewhere";
  EXPECT_NE(headerOf(page, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);

  const HttpResponse in = *access_.handle(loginPost("sam", "correct horse"));
  ASSERT_EQ(in.status, 303);
  EXPECT_EQ(headerOf(in, "Location"), "/trainer/runs");
  const std::string cookie = headerOf(in, "Set-Cookie");
  for (const char* part : {"; Path=/", "; HttpOnly", "; SameSite=Strict", "; Max-Age=3600"})
    EXPECT_NE(cookie.find(part), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain http cannot keep a Secure cookie";
  EXPECT_EQ(cookie.find("correct horse"), std::string::npos);

  HttpRequest overTls = loginPost("sam", "correct horse");
  overTls.secure = true;
  EXPECT_NE(headerOf(*access_.handle(overTls), "Set-Cookie").find("; Secure"), std::string::npos);

  const HttpResponse wrong = *access_.handle(loginPost("sam", "wrong"));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(headerOf(wrong, "Set-Cookie"), "");
  EXPECT_NE(wrong.body.find("Wrong name or password"), std::string::npos);
  // The closing quote narrows the search to an attribute value, where a refilled password field
  // would show it; the page's own message has "Wrong" with a capital.
  EXPECT_EQ(wrong.body.find("wrong\""), std::string::npos) << "the password is not sent back";

  HttpRequest forged = loginPost("sam", "correct horse");
  forged.headers.push_back({"origin", "https://evil.test"});
  EXPECT_EQ(access_.handle(forged)->status, 403);

  // Leaving the site through the sign-in page's "next" is not possible.
  HttpRequest away = loginPost("sam", "correct horse");
  // Browsers read a target that starts with two slashes as another host, so a check for one
  // leading slash would not be enough. The answer falls back to /trainer/.
  away.body = encodeForm({{"name", "sam"}, {"password", "correct horse"}, {"next", "//evil.test/"}});
  EXPECT_EQ(headerOf(*access_.handle(away), "Location"), "/trainer/");

  const std::string token = signIn();
  EXPECT_EQ(access_.handle(withCookie(request("GET", "/trainer/session"), token))->body,
            R"({"trainer":"sam"})");
  // Signing out does two things: Max-Age=0 makes the browser drop the cookie, and the session
  // itself is closed, so a kept copy of the token is refused as well.
  HttpResponse out = *access_.handle(withCookie(request("POST", "/trainer/logout"), token));
  EXPECT_EQ(out.status, 303);
  EXPECT_NE(headerOf(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_FALSE(sessions_.trainer(token));
  EXPECT_EQ(access_.handle(withCookie(request("GET", "/trainer/session"), token))->status, 401);
  EXPECT_EQ(access_.handle(request("GET", "/trainer/logout"))->status, 405);
  // A path that is not its own gives no response at all rather than a 404, which leaves the
  // request to another handler.
  EXPECT_FALSE(access_.handle(request("GET", "/trainer/")));
}

TEST_P(AccessTest, FailedSignInsFromOneAddressAreSlowedWithoutHoldingAThread) {
  // The first failures are free; then each one doubles the wait, during which even the right
  // password is refused at once with Retry-After.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(access_.handle(loginPost("sam", "guess"))->status, 401);
  // The fourth failure is still answered as a wrong password, but it starts a wait of 1 s.
  EXPECT_EQ(access_.handle(loginPost("sam", "guess"))->status, 401);
  HttpResponse slowed = *access_.handle(loginPost("sam", "correct horse"));
  EXPECT_EQ(slowed.status, 429);
  EXPECT_EQ(headerOf(slowed, "Retry-After"), "1");
  EXPECT_EQ(who(withBasic(request("GET", "/api/runs"), "sam", "correct horse")),
            (std::variant<std::string, int>(429)))
      << "Basic credentials share the count";

  EXPECT_EQ(access_.handle(loginPost("sam", "correct horse", "198.51.100.3"))->status, 303)
      << "another address is not slowed";

  // Once the wait is over a further attempt is admitted, and its failure doubles the wait to 2 s.
  // The guess after it is refused and does not count: 2 s later the right password gets in, with
  // no longer wait added.
  clock_ += 1000;
  EXPECT_EQ(access_.handle(loginPost("sam", "guess"))->status, 401);
  HttpResponse longer = *access_.handle(loginPost("sam", "guess"));
  EXPECT_EQ(longer.status, 429);
  EXPECT_EQ(headerOf(longer, "Retry-After"), "2");
  clock_ += 2000;
  EXPECT_EQ(access_.handle(loginPost("sam", "correct horse"))->status, 303);
}

TEST_P(AccessTest, AnIngestKeyWhenTheSiteSetsOne) {
  HttpRequest run = request("POST", "/api/runs");
  run.query = "run=abc";
  EXPECT_TRUE(access_.mayIngest(run)) << "without a key, runs are open";

  TrainerAccess keyed(users_, sessions_, throttle_, {"s3cret-key"});
  // The key must match whole and in case, may stand before or after the run and must come just
  // once; even two correct copies are refused.
  const struct {
    const char* query;
    bool taken;
  } cases[] = {
      {"run=abc&key=s3cret-key", true},
      {"key=s3cret-key&run=abc", true},
      {"run=abc", false},
      {"run=abc&key=s3cret", false},
      {"run=abc&key=s3cret-key2", false},
      {"run=abc&key=", false},
      {"run=abc&key=S3CRET-KEY", false},
      {"run=abc&key=s3cret-key&key=s3cret-key", false},
  };
  for (const auto& c : cases) {
    run.query = c.query;
    EXPECT_EQ(keyed.mayIngest(run), c.taken) << c.query;
  }
}

TEST_P(AccessTest, TheReadApiAsksThisHookAndADeletionIsAudited) {
  ResultsApi api(store_, access_, {});
  const std::int64_t id = store_.put(testing::restaurantRun("r-1")).id;
  const std::string path = fmt::format("/api/runs/{}", id);

  EXPECT_EQ(api.handle(request("GET", path))->status, 401);
  EXPECT_EQ(api.handle(withBasic(request("GET", path), "sam", "correct horse"))->status, 200);
  const std::string token = signIn();
  EXPECT_EQ(api.handle(withCookie(request("GET", path), token))->status, 200);

  HttpRequest del = withCookie(request("DELETE", path), token);
  EXPECT_EQ(api.handle(del)->status, 403) << "a cookie alone does not delete";
  EXPECT_TRUE(store_.run(id));
  del.headers.push_back({"x-trainer-request", "1"});
  EXPECT_EQ(api.handle(del)->status, 204);
  EXPECT_FALSE(store_.run(id));
  EXPECT_EQ(api.handle(del)->status, 404);
  EXPECT_EQ(api.handle(withBasic(request("DELETE", "/api/runs/x1"), "sam", "correct horse"))->status, 404);

  const HttpResponse audit = *api.handle(withBasic(request("GET", "/api/audit"), "sam", "correct horse"));
  ASSERT_EQ(audit.status, 200) << audit.body;
  const auto entries = nlohmann::json::parse(audit.body)["entries"];
  // Only the deletion that took place is recorded; the refused one and the two that found nothing
  // leave no entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["trainer"], "sam");
  EXPECT_EQ(entries[0]["subject"], fmt::format("run {}", id));
  EXPECT_EQ(entries[0]["detail"]["initials"], "ABC");
  EXPECT_EQ(api.handle(request("GET", "/api/audit"))->status, 401);

  // With a key set, trainees' runs need it; trainers' reads do not.
  TrainerAccess keyed(users_, sessions_, throttle_, {"s3cret-key"});
  ResultsApi keyedApi(store_, keyed, {});
  // Sent without trainer credentials, as a trainee's run is; the key in the query is what turns
  // the 403 into a 201.
  HttpRequest run = request("POST", "/api/runs");
  run.headers.push_back({"content-type", "application/x-www-form-urlencoded"});
  run.body = testing::restaurantRun("r-2").fields;
  run.query = "run=r-2";
  EXPECT_EQ(keyedApi.handle(run)->status, 403);
  run.query = "run=r-2&key=s3cret-key";
  EXPECT_EQ(keyedApi.handle(run)->status, 201);
}

// GoogleTest builds each test's name from the backend's, so these names have to be unique and made
// of letters, digits and underscores. A backend added to storeBackends() runs through the tests
// above without a change here.
INSTANTIATE_TEST_SUITE_P(Backends, AccessTest, ::testing::ValuesIn(testing::storeBackends()),
                         [](const auto& info) { return testing::backendName(info.param); });

TEST(TrainerNames, VisibleAsciiWithoutColonsUpToALimit) {
  // 64 characters are accepted and 65 refused. Space, tab and a non-ASCII letter fail too, and so
  // does the colon, which would end the name early in Basic credentials. nameProblem gives nothing
  // for a good name, hence the negation below.
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"sam", true},        {"j.doe@site", true}, {std::string(64, 'a'), true},  {"", false},
      {"sa m", false},      {"sam:1", false},     {std::string(65, 'a'), false}, {"s\tam", false},
      {"s\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!UserStore::nameProblem(c.name), c.ok) << c.name;
  EXPECT_TRUE(UserStore::passwordProblem("short"));
  EXPECT_FALSE(UserStore::passwordProblem("long enough"));
}

TEST(LoginThrottle, CountsAnIpv6SiteAsOneAddress) {
  // Both addresses share the first four groups, 2001:db8:1:2, and differ in the rest, which one
  // client can change at will. The next pair differs in the fourth group and is kept apart.
  EXPECT_EQ(LoginThrottle::keyOf("2001:db8:1:2:3:4:5:6"), LoginThrottle::keyOf("2001:db8:1:2:ffff::1"));
  EXPECT_NE(LoginThrottle::keyOf("2001:db8:1:2::1"), LoginThrottle::keyOf("2001:db8:1:3::1"));
  // An IPv4 address in its IPv6-mapped form counts as the plain one, so a client has one count
  // whichever way its address is written.
  EXPECT_EQ(LoginThrottle::keyOf("::ffff:192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(LoginThrottle::keyOf("192.0.2.7"), "192.0.2.7");
}

TEST(LoginThrottle, AnAddressThatHasFailedTriesOneAtATimeAndIsForgottenLater) {
  std::int64_t now = 0;
  // admit returns how many milliseconds to wait, 0 meaning go ahead, and finish reports how an
  // admitted attempt went. Here one failure is free, the second costs 100 ms, and each further one
  // doubles that up to 400 ms.
  LoginThrottle t([&] { return now; },
                  {.freeFailures = 1, .firstDelayMs = 100, .maxDelayMs = 400, .forgetMs = 10'000});
  ASSERT_EQ(t.admit("a"), 0);
  ASSERT_EQ(t.admit("a"), 0) << "before any failure, parallel attempts go through";
  t.finish("a", false);
  t.finish("a", false);
  EXPECT_EQ(t.admit("a"), 100);
  now = 100;
  ASSERT_EQ(t.admit("a"), 0);
  EXPECT_GT(t.admit("a"), 0) << "a second attempt while one is under way";
  t.finish("a", false);
  EXPECT_EQ(t.admit("a"), 200);
  // Steps of 1 s outlast each wait but stay below the 10 s after which an address is forgotten, so
  // the failures keep adding up. After eight of them plain doubling would give 6,400 ms, and the
  // 400 ms limit takes its place.
  for (int i = 0; i < 5; ++i) {
    now += 1000;
    ASSERT_EQ(t.admit("a"), 0);
    t.finish("a", false);
  }
  EXPECT_EQ(t.admit("a"), 400) << "the ceiling";
  now += 10'000;
  EXPECT_EQ(t.admit("a"), 0) << "forgotten after a quiet while";
  // If the old failures still counted, this one would bring the wait back; as the first of a new
  // count it is free.
  t.finish("a", false);
  EXPECT_EQ(t.admit("a"), 0) << "and its failures start from none";
}

}  // namespace
}  // namespace trainer::server

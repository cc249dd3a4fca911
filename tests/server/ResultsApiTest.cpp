/*
 * Drives the results API with hand-built requests, without a network, against a real store on each
 * available database backend. A posted form is validated, stored under the identity the sender
 * chose, and read back as a paged list, a single run, CSV or per-question counts. Posting needs no
 * login, while reading passes through an authenticator that is replaced here by a header check.
 * The store's clock is replaced too and moves one minute per reading, so times and order can be
 * predicted. A last test limits the size of the database to provoke a storage failure.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/ResultsApi.h"
#include "server/RunForm.h"
#include "server/StoreBackends.h"

namespace trainer::server {
namespace {

using native::HttpRequest;
using native::HttpResponse;
using json = nlohmann::json;
using testing::Backend;

// Lets in the requests that carry the test's trainer header.
class FakeAuth : public TrainerAuth {
 public:
  Outcome trainer(const HttpRequest& request, bool) override {
    for (const auto& h : request.headers)
      if (h.name == "x-test-trainer") return h.value;
    HttpResponse r = HttpResponse::text(401, "no trainer");
    r.headers.push_back({"WWW-Authenticate", "Basic realm=\"trainer\", charset=\"UTF-8\""});
    return r;
  }
};

// Builds a valid restaurant body in which a test varies only what it is about. Positions 0 to 2
// are initials, score and time, and answers start at 3. So position 10 is the eighth answer,
// question 7, recorded as wrong with 1/2, and position 23 is the bonus question. The other answers
// stay empty.
std::string restaurantBody(std::string initials = "ABC", std::string score = "35",
                           std::string record1 = "Greet and smile, Correct") {
  FormFields f;
  for (const RunField& field : moduleForm("tamwick")->fields) f.emplace_back(std::string(field.name), "");
  f[0].second = std::move(initials);
  f[1].second = std::move(score);
  f[2].second = "03:07";
  f[3].second = std::move(record1);
  f[10].second = "Wax paper [C], Serrated knife [I], 1/2";
  f[23].second = "Incorrect";
  return encodeForm(f);
}

// No trainer header is set here, so a successful post also shows that sending a run needs no
// login.
HttpRequest post(std::string query, std::string body,
                 std::string type = "application/x-www-form-urlencoded") {
  HttpRequest r;
  r.method = "POST";
  r.path = "/api/runs";
  r.query = std::move(query);
  r.body = std::move(body);
  r.headers.push_back({"content-type", std::move(type)});
  return r;
}

HttpRequest get(std::string path, std::string query = {}, bool trainer = true) {
  HttpRequest r;
  r.method = "GET";
  r.path = std::move(path);
  r.query = std::move(query);
  if (trainer) r.headers.push_back({"x-test-trainer", "sam"});
  return r;
}

// The name is compared exactly, including case, and an absent header gives the same empty string
// as an empty one.
std::string header(const HttpResponse& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (h.name == name) return h.value;
  return {};
}

// The whole of a streamed answer.
std::string drain(HttpResponse& r) {
  std::string out = r.body;
  if (r.stream)
    while (auto chunk = r.stream()) out += *chunk;
  return out;
}

// The order of the fields matters, since members are built from top to bottom. The store needs the
// scratch database and a clock that is already set, and the API needs the store, the authenticator
// and the log its callback writes to. They are destroyed in reverse, so the API goes before the
// things it uses.
class ResultsApiTest : public ::testing::TestWithParam<Backend> {
 protected:
  std::int64_t clock_ = 1'772'356'400'000;  // 2026-03-01T09:13:20Z
  testing::ScratchDatabase scratch_{GetParam()};
  // The clock moves before it is read, so the first run is received at 09:14:20, one minute after
  // the starting value.
  ResultsStore store_{scratch_.open(), [this] { return clock_ += 60'000; }};
  FakeAuth auth_;
  std::vector<std::string> log_;
  ResultsApi api_{store_, auth_, texts(), [this](std::string_view l) { log_.emplace_back(l); }};

  static QuestionTexts texts() {
    QuestionTexts t;
    t["1"] = {"A customer walks up. What do you do?", {{"Greet and smile", "Say hello"}, {"Wait", "Wait"}}};
    return t;
  }
  // For paths the API answers. An empty result means that the path is not the API's own; it is
  // recorded as a failure and replaced by a blank response, so that the test can go on without
  // dereferencing nothing.
  HttpResponse send(const HttpRequest& r) {
    auto answer = api_.handle(r);
    EXPECT_TRUE(answer) << r.path;
    return answer ? std::move(*answer) : HttpResponse{};
  }
  json body(const HttpResponse& r) { return json::parse(r.body); }
  // Asks the store directly, so the count does not depend on the API under test.
  std::int64_t stored() { return store_.runs({}).total; }
};

// The identity makes a retry harmless: a sender that missed the first answer can post again and
// gets 200 with the same id instead of a second run. The same identity with different content is a
// conflict, answered with 409, and the first run stays as it was.
TEST_P(ResultsApiTest, KeepsARunOnceHoweverOftenItIsSent) {
  HttpResponse first = send(post("run=f00dfeed01", restaurantBody()));
  EXPECT_EQ(first.status, 201) << first.body;
  const std::int64_t id = body(first)["id"];
  EXPECT_EQ(header(first, "Location"), fmt::format("/api/runs/{}", id));
  EXPECT_EQ(header(first, "Access-Control-Allow-Origin"), "*");

  HttpResponse again = send(post("run=f00dfeed01", restaurantBody()));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(body(again)["id"], id);

  HttpResponse other = send(post("run=f00dfeed01", restaurantBody("XYZ")));
  EXPECT_EQ(other.status, 409) << other.body;
  EXPECT_EQ(stored(), 1);

  const auto interview =
      encodeForm({{"module", "interview"}, {"initials", "JO"}, {"score", "2"}, {"time", "00:41"}});
  // A charset parameter is accepted when it names UTF-8; the refusal test below has latin1 turned
  // down.
  EXPECT_EQ(send(post("run=int-1", interview, "application/x-www-form-urlencoded; charset=UTF-8")).status,
            201);
  EXPECT_EQ(stored(), 2);
}

TEST_P(ResultsApiTest, RefusesBadRunsClearlyAndKeepsNothingOfThem) {
  struct Case {
    HttpRequest request;
    int status;
    std::string says;
  };
  // The identity is checked after decoding, so a%20b fails on its space, and 129 characters are
  // one more than allowed. The query and the body have separate messages, because the sender has
  // to know which of the two to correct. The body with 70,000 extra characters is over the limit
  // of 65,536 bytes and gets 413.
  const Case cases[] = {
      {post("", restaurantBody()), 400, "identity is missing"},
      {post("run=", restaurantBody()), 400, "identity is 1 to 128"},
      {post("run=a%20b", restaurantBody()), 400, "identity is 1 to 128"},
      {post("run=" + std::string(129, 'a'), restaurantBody()), 400, "identity is 1 to 128"},
      {post("run=k&run=k", restaurantBody()), 400, "\"run\" appears more than once"},
      {post("run=k&admin=1", restaurantBody()), 400, "unknown query parameter \"admin\""},
      {post("run=%zz", restaurantBody()), 400, "query string is not well formed"},
      {post("run=k", restaurantBody(), "text/plain"), 415, "Content-Type"},
      {post("run=k", restaurantBody(), "application/x-www-form-urlencoded; charset=latin1"), 415,
       "Content-Type"},
      {post("run=k", restaurantBody() + "&" + std::string(70'000, 'x') + "=1"), 413, "at most 65536 bytes"},
      {post("run=k", restaurantBody() + "&entry.381855013=ABC"), 400, "appears more than once"},
      {post("run=k", restaurantBody() + "&&"), 400, "is empty"},
      {post("run=k", "entry.381855013=%FF"), 400, "text that is not UTF-8"},
      {post("run=k", restaurantBody("A", "lots")), 400, "(score) is \"lots\""},
      {post("run=k", "entry.381855013=ABC"), 400, "missing field entry.585001410 (score)"},
      {post("run=k", ""), 400, "missing field"},
      {post("run=k", "x=" + std::string(100, '1')), 400, "unknown field"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = send(c.request);
    EXPECT_EQ(r.status, c.status) << c.says << ": " << r.body;
    EXPECT_NE(body(r)["error"].get<std::string>().find(c.says), std::string::npos) << r.body;
    EXPECT_EQ(header(r, "Content-Type"), "application/json");
  }
  // Thousands of fields are refused as such, not read.
  std::string many;
  // The names f0 to f4999 with their signs make about 34,000 bytes, which is below the size limit.
  // The refusal is therefore a 400 for the form and not a 413 for its length.
  for (int i = 0; i < 5000; ++i) many += fmt::format("{}f{}=", i ? "&" : "", i);
  EXPECT_EQ(send(post("run=k", many)).status, 400);
  // One check after the whole list is enough: if any of the refused requests had been stored, the
  // total would not be 0.
  EXPECT_EQ(stored(), 0);
}

TEST_P(ResultsApiTest, ReadingNeedsATrainer) {
  // The run must exist first, because /api/runs/1 is expected to give 200 to a trainer further
  // down. Its initials, ABC, are also what the refused answers must not contain.
  send(post("run=r1", restaurantBody()));
  for (const char* path : {"/api/runs", "/api/runs/1", "/api/runs.csv", "/api/questions"}) {
    const HttpResponse refused = send(get(path, "", false));
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_EQ(header(refused, "WWW-Authenticate"), "Basic realm=\"trainer\", charset=\"UTF-8\"");
    EXPECT_EQ(refused.body.find("ABC"), std::string::npos);
    EXPECT_EQ(send(get(path)).status, 200) << path;
  }
}

TEST_P(ResultsApiTest, ListsPagesOfRunsByFilter) {
  // One a minute from 09:14 on 2026-03-01.
  send(post("run=r1", restaurantBody("ABC", "10")));
  send(post("run=r2", restaurantBody("def", "40")));
  send(post("run=r3",
            encodeForm({{"module", "interview"}, {"initials", "ABC"}, {"score", "3"}, {"time", "00:30"}})));
  // 86,400,000 ms is one day. With the minute the clock adds itself, r4 is received on 2026-03-02
  // at 09:17:20, while r1 to r3 came at 09:14:20, 09:15:20 and 09:16:20 the day before.
  clock_ += 86'400'000;  // the next day
  send(post("run=r4", restaurantBody("abc", "25")));

  auto keys = [&](std::string query) {
    const HttpResponse r = send(get("/api/runs", query));
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    std::vector<std::string> out;
    const json page = body(r);
    for (const auto& run : page["runs"]) out.push_back(run["run"]);
    return out;
  };
  using Keys = std::vector<std::string>;
  // Without parameters the newest run comes first. Initials match in either case, so ABC also
  // finds abc. A bare date in "to" includes that whole day, whereas a full time is an exact bound:
  // from 09:15:00 to 09:16:00 leaves only r2. Sorted by score the restaurant runs are 10, 25 and
  // 40, and the second page of three out of four runs holds just r1.
  EXPECT_EQ(keys(""), (Keys{"r4", "r3", "r2", "r1"}));
  EXPECT_EQ(keys("module=tamwick"), (Keys{"r4", "r2", "r1"}));
  EXPECT_EQ(keys("initials=ABC"), (Keys{"r4", "r3", "r1"}));
  EXPECT_EQ(keys("from=2026-03-02"), (Keys{"r4"}));
  EXPECT_EQ(keys("to=2026-03-01"), (Keys{"r3", "r2", "r1"}));
  EXPECT_EQ(keys("from=2026-03-01T09:15:00Z&to=2026-03-01T09:16:00Z"), (Keys{"r2"}));
  EXPECT_EQ(keys("sort=score&order=asc&module=tamwick"), (Keys{"r1", "r4", "r2"}));
  EXPECT_EQ(keys("per_page=3&page=2"), (Keys{"r1"}));

  const json page = body(send(get("/api/runs", "per_page=1")));
  // The total counts the runs that match the filter, not the one run on this page, so a client can
  // work out the number of pages.
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["per_page"], 1);
  const json& run = page["runs"][0];
  EXPECT_EQ(run["initials"], "abc");
  EXPECT_EQ(run["score"], 25);
  EXPECT_EQ(run["time"], "03:07");
  EXPECT_EQ(run["seconds"], 187);
  EXPECT_EQ(run["module"], "tamwick");
  EXPECT_EQ(run["received_at"], "2026-03-02T09:17:20.000Z");

  struct Bad {
    std::string query, says;
  };
  // Bad parameters are refused by name and not replaced by defaults. The sort value is compared as
  // a whole with the known ones, so text after a valid name makes it unknown. February 30 has the
  // right shape but is not a day of the calendar.
  const Bad bad[] = {
      {"page=0", "parameter page is \"0\""},
      {"per_page=5000", "from 1 to 1000"},
      {"sort=password", "parameter sort is \"password\""},
      {"sort=score;DROP TABLE runs", "parameter sort is"},
      {"order=sideways", "not asc or desc"},
      {"module=chess", "unknown module"},
      {"from=2026-02-30", "not a date"},
      {"to=yesterday", "not a date"},
      {"limit=5", "unknown query parameter \"limit\""},
  };
  for (const Bad& b : bad) {
    const HttpResponse r = send(get("/api/runs", b.query));
    EXPECT_EQ(r.status, 400) << b.query;
    EXPECT_NE(body(r)["error"].get<std::string>().find(b.says), std::string::npos) << r.body;
  }
  EXPECT_EQ(stored(), 4);
}

TEST_P(ResultsApiTest, GivesOneRunWithItsAnswers) {
  const std::int64_t id = body(send(post("run=one", restaurantBody())))["id"];
  const HttpResponse r = send(get(fmt::format("/api/runs/{}", id)));
  ASSERT_EQ(r.status, 200) << r.body;
  const json run = body(r);
  EXPECT_EQ(run["run"], "one");
  EXPECT_EQ(run["received_at"], "2026-03-01T09:14:20.000Z");
  ASSERT_EQ(run["answers"].size(), 21u);
  const json& first = run["answers"][0];
  EXPECT_EQ(first["question"], "1");
  EXPECT_EQ(first["record"], "Greet and smile, Correct");
  EXPECT_EQ(first["chosen"], json::array({"Greet and smile"}));
  EXPECT_EQ(first["right"], true);
  EXPECT_EQ(first["text"], "A customer walks up. What do you do?");
  // Question 7 was recorded as 1/2 and is wrong. The next answer is empty, so its verdict is null
  // and not false.
  EXPECT_EQ(run["answers"][7]["question"], "7");
  EXPECT_EQ(run["answers"][7]["right"], false);
  EXPECT_TRUE(run["answers"][8]["right"].is_null());
  EXPECT_EQ(run["answers"][20]["chosen"], json::array({"Incorrect"}));

  // An id that is zero, negative, followed by other characters, absent or too large for 64 bits
  // gives 404, the same as an id that does not exist.
  for (const std::string path : {"/api/runs/999", "/api/runs/0", "/api/runs/-1", "/api/runs/1x", "/api/runs/",
                                 "/api/runs/99999999999999999999", "/api/runs/../runs"})
    EXPECT_EQ(send(get(path)).status, 404) << path;
}

TEST_P(ResultsApiTest, StreamsEveryRunAsCsvThatASpreadsheetCannotRun) {
  // A cell that begins with =, + or @ can be run as a formula by a spreadsheet. Such texts get a
  // leading apostrophe, while the score -5 stays a plain number although it begins with a minus.
  send(post("run=c1", restaurantBody("=HYPERLINK(\"x\")", "-5", "Say \"hi\", then wait, Incorrect")));
  send(post("run=c2", restaurantBody("@A,B", "5")));
  send(post("run=c3",
            encodeForm({{"module", "interview"}, {"initials", "+1"}, {"score", "3"}, {"time", "00:30"}})));

  HttpResponse r = send(get("/api/runs.csv", "module=tamwick"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "text/csv; charset=utf-8");
  ASSERT_TRUE(r.stream);
  const std::string text = drain(r);
  std::vector<std::string> lines;
  // Splitting on CRLF only works because none of the test values contains a line break; a quoted
  // one would be cut in two here.
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CRLF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_TRUE(lines[0].starts_with("id,run,module,received_at,initials,score,time,seconds,1,1A,2,"))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(",19,Bonus Question")) << lines[0];
  // Quotes inside a quoted cell are doubled, so =HYPERLINK("x") becomes "'=HYPERLINK(""x"")". The
  // comparison stops before the time column.
  EXPECT_EQ(lines[1].substr(0, lines[1].find(",03:07")),
            "1,c1,tamwick,2026-03-01T09:14:20.000Z,\"'=HYPERLINK(\"\"x\"\")\",-5");
  EXPECT_NE(lines[1].find(",\"Say \"\"hi\"\", then wait, Incorrect\","), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",\"'@A,B\",5,"), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(",Incorrect")) << lines[2];

  // Every module: their columns side by side, each run's own filled in.
  HttpResponse all = send(get("/api/runs.csv"));
  const std::string allText = drain(all);
  EXPECT_NE(allText.find(",chairs,windows,outlets,safety\r\n"), std::string::npos);
  // An interview run leaves the restaurant's question columns empty, hence the run of commas after
  // its 30 seconds.
  EXPECT_NE(allText.find("3,c3,interview,2026-03-01T09:16:20.000Z,\"'+1\",3,00:30,30,,,"), std::string::npos)
      << allText;
}

TEST_P(ResultsApiTest, CountsAnswersPerQuestionHardestFirst) {
  // Question 1 is right in q1 and q3 and wrong in q2, so 2 of 3. Question 7 and the bonus keep
  // their wrong records in all three bodies, 0 of 3, and this tie is listed in the order of the
  // form.
  send(post("run=q1", restaurantBody()));
  send(post("run=q2", restaurantBody("B", "0", "Wait, Incorrect")));
  send(post("run=q3", restaurantBody("C", "0", "Greet and smile, Correct")));
  const HttpResponse r = send(get("/api/questions"));
  ASSERT_EQ(r.status, 200) << r.body;
  const json q = body(r);
  EXPECT_EQ(q["module"], "tamwick");
  const json& list = q["questions"];
  // "7" (wrong every time) and the bonus (wrong every time) first, then "1" (2 of 3).
  EXPECT_EQ(list[0]["question"], "7");
  EXPECT_EQ(list[0]["share_right"], 0.0);
  EXPECT_EQ(list[1]["question"], "Bonus Question");
  const json& one = list[2];
  EXPECT_EQ(one["question"], "1");
  EXPECT_EQ(one["answered"], 3);
  EXPECT_EQ(one["right"], 2);
  EXPECT_EQ(one["text"], "A customer walks up. What do you do?");
  EXPECT_EQ(one["answers"], json::parse(R"([{"answer":"Greet and smile","chosen":2,"label":"Say hello"},
                                            {"answer":"Wait","chosen":1,"label":"Wait"}])"));
  EXPECT_TRUE(list[3]["share_right"].is_null());  // nobody answered the rest
  EXPECT_EQ(send(get("/api/questions", "module=tamwick&initials=B")).status, 200);
  // With only B's run counted, questions 1, 7 and the bonus each have 0 right of 1, so whichever
  // of them comes third has been answered once.
  EXPECT_EQ(body(send(get("/api/questions", "initials=B")))["questions"][2]["answered"], 1);
}

TEST_P(ResultsApiTest, AnswersOnlyItsOwnPathsAndMethods) {
  // An empty result leaves the request to someone else. The prefix must end at a slash, so /apis
  // is not taken for /api, while an unknown path below /api/ is the API's own 404.
  EXPECT_FALSE(api_.handle(get("/index.html")));
  EXPECT_FALSE(api_.handle(get("/apis")));
  EXPECT_EQ(send(get("/api/nothing")).status, 404);
  HttpRequest patch = get("/api/runs/1");
  patch.method = "PATCH";
  const HttpResponse refused = send(patch);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(header(refused, "Allow"), "GET, HEAD, DELETE");
  HttpRequest put = post("run=k", restaurantBody());
  // This request carries no trainer header and still gets 405, not 401, so the method is refused
  // before a login is asked for.
  put.method = "PUT";
  EXPECT_EQ(send(put).status, 405);
  EXPECT_EQ(stored(), 0);
}

// Runs the fixture's tests once per backend, with the backend's name in the test name so that a
// failure shows which database it came from.
INSTANTIATE_TEST_SUITE_P(Backends, ResultsApiTest, ::testing::ValuesIn(testing::storeBackends()),
                         [](const auto& info) { return testing::backendName(info.param); });

// A database that cannot take the run answers "later", never a success or a fault of the sender.
TEST(ResultsApiUnavailableTest, AFullDatabaseIsA503WithRetryAfter) {
  testing::ScratchDatabase scratch(Backend::Sqlite);
  ResultsStore store(scratch.open(1));
  FakeAuth auth;
  std::vector<std::string> log;
  ResultsApi api(store, auth, {}, [&](std::string_view l) { log.emplace_back(l); });
  // Setting the maximum to the present page count stops the file from growing. SQLite does not
  // keep this limit in the file, so it has to be set through the store's own database and not
  // through a separate connection.
  store.database().transact(native::SqlDatabase::Access::Write, [](native::SqlTransaction& tx) {
    auto rows = tx.query("PRAGMA page_count");
    rows->next();
    const std::int64_t pages = rows->integer(0);
    // The rows are released first so that no half-read query is open on the connection when the
    // next statement runs.
    rows.reset();
    tx.connection().script(fmt::format("PRAGMA max_page_count = {}", pages));
  });
  HttpResponse r;
  // Pages that exist already may still have room for some runs, so the loop posts until one no
  // longer fits. With 3,000 bytes of initials each, 200 runs would need about 600,000 bytes. New
  // identities keep the posts from being answered as repeats.
  for (int i = 0; i < 200 && r.status != 503; ++i)
    r = *api.handle(post(fmt::format("run=full{}", i), restaurantBody(std::string(3000, 'x'))));
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(header(r, "Retry-After"), "5");
  ASSERT_FALSE(log.empty());
  // The sender is told only to try again in 5 seconds; the cause must show up in the log for
  // whoever runs the server.
  EXPECT_NE(log.back().find("Results database unavailable"), std::string::npos);
}

}  // namespace
}  // namespace trainer::server

// The xAPI statements a run makes, and their delivery through the queue to a loopback record
// store that answers as one does: 200 for new statements, 409 when it holds one already, and a
// 5xx now and then.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "server/Audit.h"
#include "server/StoreBackends.h"
#include "server/XapiRuns.h"
#include "server/XapiSender.h"

namespace trainer::server {
namespace {

using json = nlohmann::json;
using testing::Backend;

// Question 5 has three choices although the sample run picks two, so a test can tell the offered
// choices from the chosen ones. The bonus question is left out on purpose of the lookup, which
// makes its statement fall back to a generic name.
QuestionTexts texts() {
  QuestionTexts t;
  t["1"] = {"A customer walks up. What do you do?", {{"Greet and smile", "Say hello"}, {"Wait", "Wait"}}};
  t["5"] = {"What do you need?", {{"Wax paper", ""}, {"Serrated knife", ""}, {"Mop bucket", ""}}};
  return t;
}

// The second value is the share of full marks needed to pass, and reaching it exactly is enough:
// 80 of 100 passes, while 2 of 3 does not.
const XapiSite kSite{"https://site.test/training", 0.8};

// Returns the first statement with the verb, or JSON null when there is none. The question is
// matched as the end of the object's id with its slash, so "1" does not match an id ending in
// "/11". It must be given as it is written in the id, with a space as %20.
json byVerb(const json& statements, std::string_view verb, std::string_view question = {}) {
  for (const json& s : statements)
    if (s["verb"]["display"]["en-US"] == verb &&
        (question.empty() || s["object"]["id"].get<std::string>().ends_with(fmt::format("/{}", question))))
      return s;
  return nullptr;
}

TEST(XapiStatements, ARunsAnswersAndItsCompletion) {
  // The sample run answers questions 1, 5 and the bonus question. Unanswered ones make no
  // statement, so three answers and one completion give four.
  const json all = xapiStatements(testing::stored(testing::restaurantRun("r-1"), 7), texts(), kSite);
  ASSERT_EQ(all.size(), 4u) << "three answered questions and the module";

  const json one = byVerb(all, "answered", "1");
  EXPECT_EQ(one["object"]["id"], "https://site.test/training/xapi/activities/tamwick/questions/1");
  EXPECT_EQ(one["object"]["definition"]["interactionType"], "choice");
  EXPECT_EQ(one["object"]["definition"]["name"]["en-US"], "A customer walks up. What do you do?");
  EXPECT_EQ(one["object"]["definition"]["choices"].size(), 2u);
  // The form holds "Greet and smile, Correct": the mark is cut off the response and becomes the
  // success flag.
  EXPECT_EQ(one["result"], (json{{"response", "Greet and smile"}, {"success", true}}));
  EXPECT_EQ(one["actor"]["account"], (json{{"homePage", "https://site.test/training/"}, {"name", "ABC"}}));

  const json five = byVerb(all, "answered", "5");
  // The picks are joined with "[,]", the xAPI separator for several choices, without their [C] and
  // [I] marks. Half right, 1/2, counts as no success.
  EXPECT_EQ(five["result"], (json{{"response", "Wax paper[,]Serrated knife"}, {"success", false}}));
  EXPECT_EQ(five["object"]["definition"]["choices"].size(), 3u);

  const json bonus = byVerb(all, "answered", "Bonus%20Question");
  ASSERT_FALSE(bonus.is_null()) << all.dump(2);
  EXPECT_EQ(bonus["result"]["success"], false);
  EXPECT_EQ(bonus["object"]["definition"]["name"]["en-US"], "Question Bonus Question")
      << "no text in the content";

  const json done = byVerb(all, "completed");
  EXPECT_EQ(done["verb"]["id"], "http://adlnet.gov/expapi/verbs/completed");
  // The score of 35 out of 100 scales to 0.35, which is below the pass mark. The time "03:07"
  // becomes 3 * 60 + 7 = 187 seconds.
  EXPECT_EQ(done["result"], (json{{"completion", true},
                                  {"success", false},
                                  {"score", {{"scaled", 0.35}, {"raw", 35}, {"min", 0}, {"max", 100}}},
                                  {"duration", "PT187S"}}));
  // This is the arrival time that the stored helper sets by default, milliseconds since 1970
  // written out in UTC.
  EXPECT_EQ(done["timestamp"], "2026-03-01T09:13:20.000Z");
  // All statements of a run share one registration, which ties the answers to their completion.
  EXPECT_EQ(done["context"]["registration"], one["context"]["registration"]);
}

// Full marks are 3 for interview, 21 for itemselection and 100 for tamwick. So 17 of 21 is about
// 0.81 and passes, and 2 of 3 is about 0.67 and fails.
TEST(XapiStatements, ScoresAreScaledByEachModulesFullMarks) {
  const struct {
    NewRun run;
    double scaled;
    bool passed;
    // The bounds are given only when the raw score lies within them. A score of 104 is scaled to
    // 1.0 at most, and -4 keeps its sign as -0.04, but both go without min and max.
    bool bounded;  // min and max given
  } cases[] = {
      {testing::moduleRun("i", "interview", "3"), 1.0, true, true},
      {testing::moduleRun("i", "interview", "2"), 2.0 / 3, false, true},
      {testing::moduleRun("s", "itemselection", "17",
                          {{"chairs", "9"}, {"windows", "4"}, {"outlets", "2"}, {"safety", "2"}}),
       17.0 / 21, true, true},
      {testing::restaurantRun("r", "AB", "80"), 0.8, true, true},
      {testing::restaurantRun("r", "AB", "104"), 1.0, true, false},  // bonus points past full marks
      {testing::restaurantRun("r", "AB", "-4"), -0.04, false, false},
  };
  for (const auto& c : cases) {
    // No question texts are needed, because only the completion is looked at.
    const json done = byVerb(xapiStatements(testing::stored(c.run, 1), {}, kSite), "completed");
    EXPECT_DOUBLE_EQ(done["result"]["score"]["scaled"].get<double>(), c.scaled) << c.run.score;
    EXPECT_EQ(done["result"]["success"], c.passed) << c.run.score;
    EXPECT_EQ(done["result"]["score"].contains("max"), c.bounded) << c.run.score;
    EXPECT_EQ(done["result"]["score"]["raw"], c.run.score);
  }
}

TEST(XapiStatements, IdsComeFromTheRunsIdentityAlone) {
  // Collects the statement ids in the order they are made, so comparing two lists also compares
  // the order.
  auto ids = [](const NewRun& run, std::int64_t id, std::int64_t at) {
    std::vector<std::string> out;
    for (const json& s : xapiStatements(testing::stored(run, id, at), texts(), kSite)) out.push_back(s["id"]);
    return out;
  };
  const auto first = ids(testing::restaurantRun("r-1"), 1, 1000);
  EXPECT_EQ(first, ids(testing::restaurantRun("r-1"), 1, 1000));
  // A set drops duplicates, so equal sizes mean that no two statements of the run share an id.
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
  const auto other = ids(testing::restaurantRun("r-2"), 1, 1000);
  // Another key must change every id. If the ids of two runs met, the record store would take the
  // second run's statement for one it already holds.
  for (const std::string& id : other) EXPECT_EQ(std::count(first.begin(), first.end(), id), 0);
  for (const std::string& id : first) {
    EXPECT_EQ(id.size(), 36u);
    // Position 14 is the first digit of the third group, after 8 digits, a dash, 4 digits and a
    // dash. That digit carries the UUID version.
    EXPECT_EQ(id[14], '5') << "a name-based UUID of version 5: " << id;
  }
}

// A record store on 127.0.0.1 that keeps each statement by id.
class LrsSink {
 public:
  // The handler runs on the server's own threads, so what it shares with the test is either atomic
  // or under the mutex. Binding happens before the listening thread starts, so the port is known
  // by the time the constructor returns.
  LrsSink() {
    server_.Post("/xapi/statements", [this](const httplib::Request& req, httplib::Response& res) {
      // Sleeping before the lock is taken lets slow requests overlap instead of queueing behind
      // one another.
      if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      const std::lock_guard lock(mutex_);
      ++requests;
      headers = {req.get_header_value("X-Experience-API-Version"), req.get_header_value("Authorization"),
                 req.get_header_value("Content-Type")};
      // Each planned failure is used up by one request, which is still counted but stores nothing.
      if (failures > 0) {
        --failures;
        res.status = 503;
        return;
      }
      json body = json::parse(req.body);
      if (!body.is_array()) body = json::array({body});
      // The whole batch is checked before any of it is stored. One known id refuses all of it, so
      // after a 409 the new statements in that batch are still missing.
      for (const json& s : body)
        if (held.contains(s["id"])) {
          res.status = 409;
          return;
        }
      json ids = json::array();
      for (const json& s : body) {
        // A new id starts at zero and becomes 1. The check above keeps it from going higher.
        ++held[s["id"]];
        ids.push_back(s["id"]);
      }
      res.set_content(ids.dump(), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopping makes the listening call return. Without that the join would wait forever.
  ~LrsSink() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/xapi/", port_); }
  // Hands out a copy, so a test can look through it without holding the lock.
  std::map<std::string, int> statements() {
    const std::lock_guard lock(mutex_);
    return held;
  }

  std::atomic<int> failures{0};
  std::atomic<int> delayMs{0};
  std::atomic<int> requests{0};
  std::map<std::string, int> held;  // statement id -> times stored (under the mutex)
  // Overwritten by each request, so these are the headers of the latest one, in the order version,
  // authorization, content type.
  std::vector<std::string> headers;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
};

class XapiDeliveryTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Stands still unless a test moves it, so due times can be compared exactly. It is atomic
  // because senders on several threads may read it through their stores.
  std::atomic<std::int64_t> clock_{1'772'356'400'000};
  testing::ScratchDatabase scratch_{GetParam()};
  LrsSink sink_;

  // A server's store that queues every run it keeps.
  std::unique_ptr<ResultsStore> server() {
    auto store = std::make_unique<ResultsStore>(scratch_.open(), [this] { return clock_.load(); });
    // The queue row is written through the transaction handed to the hook, not through one of its
    // own.
    store->onStored([](native::SqlTransaction& tx, std::int64_t id, std::int64_t at) {
      XapiOutbox::enqueue(tx, id, at);
    });
    return store;
  }
  std::unique_ptr<ResultsStore> store_ = server();

  // Retry times are measured on the store's clock, so the tests move that clock by 1000 instead of
  // waiting a second.
  XapiSender::Options options() const {
    XapiSender::Options o;
    o.firstRetry = std::chrono::milliseconds(1000);
    o.requestTimeout = std::chrono::milliseconds(5000);
    return o;
  }
  // The sender keeps using the store it is given, so the store must live longer. The batch limits
  // how many queued runs it takes in one go.
  std::unique_ptr<XapiSender> sender(ResultsStore& store, int batch = 20) {
    XapiSender::Options o = options();
    o.batch = batch;
    return std::make_unique<XapiSender>(store, LrsSettings{sink_.url(), "key:s3cret"}, kSite, texts(), o);
  }
  // Each sample run makes four statements: three answers and the completion.
  std::size_t expected(int runs) const { return static_cast<std::size_t>(runs) * 4; }
};

TEST_P(XapiDeliveryTest, EveryStoredRunsStatementsReachTheStoreOnce) {
  store_->put(testing::restaurantRun("r-1"));
  store_->put(testing::restaurantRun("r-2"));
  EXPECT_EQ(store_->put(testing::restaurantRun("r-1")).outcome, PutOutcome::Repeat);
  EXPECT_EQ(XapiOutbox(*store_).waiting().size(), 2u) << "a repeat is not queued again";

  auto s = sender(*store_);
  // The result counts delivered runs, not statements: 2 here, although eight statements arrive.
  // The second call finds the queue empty.
  EXPECT_EQ(s->sendDue(), 2);
  EXPECT_EQ(s->sendDue(), 0);
  const auto held = sink_.statements();
  EXPECT_EQ(held.size(), expected(2));
  for (const auto& [id, times] : held) EXPECT_EQ(times, 1) << id;
  EXPECT_TRUE(XapiOutbox(*store_).waiting().empty());
  EXPECT_EQ(sink_.headers, (std::vector<std::string>{"1.0.3", "Basic a2V5OnMzY3JldA==", "application/json"}));
}

TEST_P(XapiDeliveryTest, AFailureIsTriedAgainLaterWaitingLongerEachTime) {
  store_->put(testing::restaurantRun("r-1"));
  auto s = sender(*store_);
  sink_.failures = 2;
  EXPECT_EQ(s->sendDue(), 0);
  auto waiting = XapiOutbox(*store_).waiting();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].attempts, 1);
  EXPECT_EQ(waiting[0].lastError, "HTTP 503");
  EXPECT_EQ(waiting[0].nextAttemptAt, clock_ + 1000);

  // The clock has not moved, so the row is not due and no request goes out. The request count
  // stays at 1.
  EXPECT_EQ(s->sendDue(), 0);
  EXPECT_EQ(sink_.requests, 1) << "not due yet";
  // Reaching the due time exactly is enough. The second failure then sets the next attempt 2000
  // ahead, or 3000 after the first try.
  clock_ += 1000;
  EXPECT_EQ(s->sendDue(), 0);
  EXPECT_EQ(XapiOutbox(*store_).waiting()[0].nextAttemptAt, clock_ + 2000) << "twice as long";
  clock_ += 2000;
  EXPECT_EQ(s->sendDue(), 1);
  EXPECT_EQ(sink_.statements().size(), expected(1));
}

TEST_P(XapiDeliveryTest, StatementsTheStoreHoldsAlreadyCountAsDelivered) {
  store_->put(testing::restaurantRun("r-1"));
  // An earlier send got through but its answer was lost: the store holds one of the statements.
  const json all = xapiStatements(*store_->run(1), texts(), kSite);
  // Seeds one of the four statements by hand, so the first batch is refused as a whole. The sender
  // must still bring the other three, and the seeded one must stay at a count of 1.
  sink_.held[all[1]["id"]] = 1;
  auto s = sender(*store_);
  EXPECT_EQ(s->sendDue(), 1);
  const auto held = sink_.statements();
  EXPECT_EQ(held.size(), expected(1));
  for (const auto& [id, times] : held) EXPECT_EQ(times, 1) << id;
}

TEST_P(XapiDeliveryTest, TwoServersOnOneDatabaseNeverSendARowTogether) {
  for (int i = 0; i < 12; ++i) store_->put(testing::restaurantRun(fmt::format("r-{}", i)));
  // A second store with its own connections to the same database, as another server process would
  // have.
  auto other = server();
  // A row at a time, so the two take turns at the queue.
  auto a = sender(*store_, 1);
  auto b = sender(*other, 1);
  // Each request takes at least 20 ms, which keeps its row claimed long enough for the other
  // sender to come looking.
  sink_.delayMs = 20;
  std::atomic<int> sent{0};
  // The loop ends when a call delivers nothing, which can happen while the other sender still has
  // the last row in hand. Both threads are therefore joined before the totals are checked.
  std::thread ta([&] {
    while (int n = a->sendDue()) sent += n;
  });
  std::thread tb([&] {
    while (int n = b->sendDue()) sent += n;
  });
  ta.join();
  tb.join();
  EXPECT_EQ(sent, 12);
  const auto held = sink_.statements();
  EXPECT_EQ(held.size(), expected(12));
  EXPECT_EQ(sink_.requests, 12) << "one request per run: no row was sent twice";
}

TEST_P(XapiDeliveryTest, ALeaseThatRunsOutFreesTheRow) {
  store_->put(testing::restaurantRun("r-1"));
  XapiOutbox outbox(*store_);
  // The claim names its holder, the most rows to take and the lease in milliseconds. Until the
  // lease ends, the row is withheld from others, as b finds next.
  ASSERT_EQ(outbox.claim("a", 10, 60'000).size(), 1u);
  EXPECT_TRUE(outbox.claim("b", 10, 60'000).empty());
  clock_ += 60'000;  // a's server died mid-send
  ASSERT_EQ(outbox.claim("b", 10, 60'000).size(), 1u);
  // The row now belongs to b, so a late report from a must change nothing. Otherwise a stalled
  // sender could clear a row that another is still working on.
  outbox.done(1, "a");
  EXPECT_EQ(outbox.waiting().size(), 1u) << "a lease that ran out is no longer a's to end";
  outbox.done(1, "b");
  EXPECT_TRUE(outbox.waiting().empty());
}

TEST_P(XapiDeliveryTest, ARemovedRunIsNotSentAndItsRemovalIsAudited) {
  const PutResult kept = store_->put(testing::restaurantRun("r-1"));
  store_->put(testing::restaurantRun("r-2"));
  AuditLog audit(*store_);
  EXPECT_TRUE(audit.deleteRun(kept.id, "sam"));
  // The run is already gone, so this returns false and adds no audit entry, as the single entry
  // below shows.
  EXPECT_FALSE(audit.deleteRun(kept.id, "sam"));
  EXPECT_FALSE(store_->run(kept.id));
  // Both runs were queued, and deleting the first took its queue row along.
  ASSERT_EQ(XapiOutbox(*store_).waiting().size(), 1u);

  const auto entries = audit.entries(10, 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].actor, "sam");
  EXPECT_EQ(entries[0].action, "delete run");
  EXPECT_EQ(entries[0].subject, fmt::format("run {}", kept.id));
  EXPECT_EQ(entries[0].at, clock_);
  // The entry keeps the deleted run's initials and key, which can no longer be read from the store
  // itself.
  const json detail = json::parse(entries[0].detail);
  EXPECT_EQ(detail["initials"], "ABC");
  EXPECT_EQ(detail["key"], "r-1");

  // Only r-2 is left to send, so one run and its four statements arrive.
  EXPECT_EQ(sender(*store_)->sendDue(), 1);
  EXPECT_EQ(sink_.statements().size(), expected(1));
}

INSTANTIATE_TEST_SUITE_P(Backends, XapiDeliveryTest, ::testing::ValuesIn(testing::storeBackends()),
                         [](const auto& info) { return testing::backendName(info.param); });

}  // namespace
}  // namespace trainer::server

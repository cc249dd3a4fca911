/*
 * Exercises the run store and the database pool under it. Most tests run once per engine: the
 * fixture makes a fresh database, opens a store on it with a clock that the fixture owns, and the
 * test then puts runs and reads them back through lists, single lookups or a cursor. Further
 * stores opened from the same fixture share that database and clock, which is how a restart or a
 * second server is played. Two tests at the end skip the fixture and provoke an engine's failure
 * directly, to check which fault it is reported as.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "native/PostgresDatabase.h"
#include "server/ResultsStore.h"
#include "server/Schema.h"
#include "server/StoreBackends.h"

namespace trainer::server {
namespace {

using native::SqlDatabase;
using native::SqlError;
using native::SqlFault;
using testing::Backend;
using testing::ScratchDatabase;

// The displayed time is derived from the seconds, so 65 gives "01:05", and the initials are
// repeated inside the fields text. Two calls with equal arguments therefore give identical runs,
// while changing one argument under the same key gives a run that differs in content.
NewRun makeRun(std::string key, std::string module = "tamwick", std::string initials = "ABC",
               std::int64_t score = 10, std::int64_t seconds = 65) {
  NewRun r;
  r.key = std::move(key);
  r.module = std::move(module);
  r.initials = std::move(initials);
  r.score = score;
  r.seconds = seconds;
  r.time = fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
  r.fields = "entry.381855013=" + r.initials;
  return r;
}

// Member order matters: the store is built from the scratch database and so comes after it.
// Destruction runs the other way, closing the store's connections before the schema or folder
// beneath them is removed.
class ResultsStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  // A clock the test moves: each run arrives one second after the one before.
  std::int64_t clock_ = 1'700'000'000'000;
  ScratchDatabase scratch_{GetParam()};
  std::unique_ptr<ResultsStore> store_ = openStore();

  // The clock callback holds a pointer to the fixture, so no store may outlive it. The first
  // reading is the start value plus 1000, because the clock moves before it is returned.
  std::unique_ptr<ResultsStore> openStore() {
    return std::make_unique<ResultsStore>(scratch_.open(), [this] { return clock_ += 1000; });
  }
  std::int64_t count() { return store_->runs({}).total; }
};

TEST_P(ResultsStoreTest, KeepsEachIdentityOnceAndTellsARepeatFromAnotherRun) {
  const PutResult first = store_->put(makeRun("k1"));
  EXPECT_EQ(first.outcome, PutOutcome::Stored);
  // Same key and same content: the put reports a repeat and hands back the id of the run already
  // kept.
  const PutResult again = store_->put(makeRun("k1"));
  EXPECT_EQ(again.outcome, PutOutcome::Repeat);
  EXPECT_EQ(again.id, first.id);
  // Only the initials differ here. The key is taken, so the run is turned away as a conflict,
  // again with the id of the kept run.
  const PutResult other = store_->put(makeRun("k1", "tamwick", "XYZ"));
  EXPECT_EQ(other.outcome, PutOutcome::Conflict);
  EXPECT_EQ(other.id, first.id);
  EXPECT_EQ(store_->put(makeRun("k2")).outcome, PutOutcome::Stored);
  EXPECT_EQ(count(), 2);

  const auto kept = store_->run(first.id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->key, "k1");
  EXPECT_EQ(kept->initials, "ABC");  // the conflicting copy changed nothing
  EXPECT_EQ(kept->time, "01:05");
  EXPECT_EQ(kept->seconds, 65);
  EXPECT_EQ(kept->fields, "entry.381855013=ABC");
  // One tick after the start value, so opening the store must not read the clock and the first put
  // must read it once.
  EXPECT_EQ(kept->receivedAt, 1'700'000'001'000);
  EXPECT_FALSE(store_->run(first.id + 1000));
}

TEST_P(ResultsStoreTest, SendersRacingWithOneRunStoreItOnce) {
  // Two servers on one database, each with several threads, all sending the same runs.
  auto second = openStore();
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Odd threads use the second store and even ones the first, four each, so the race runs both
    // within one pool and between two pools.
    ResultsStore& store = t % 2 ? *second : *store_;
    threads.emplace_back([&store, &stored] {
      // Eight threads each send the same 20 keys, 160 puts in all, and exactly 20 of them may
      // report Stored.
      for (int i = 0; i < 20; ++i)
        if (store.put(makeRun(fmt::format("race-{}", i))).outcome == PutOutcome::Stored) ++stored;
    });
  }
  // Joining comes before the totals are read, and before the second store, which half the threads
  // refer to, goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored.load(), 20);
  EXPECT_EQ(count(), 20);
}

TEST_P(ResultsStoreTest, ListsFilterSortAndPage) {
  // Arrival order: a1 .. a6, one second apart.
  store_->put(makeRun("a1", "tamwick", "ABC", 30, 100));
  // Lower-case initials test matching without case. The score of 2 shows that sorting is numeric,
  // since as text "12" would come before "2".
  store_->put(makeRun("a2", "interview", "abc", 2, 50));
  store_->put(makeRun("a3", "tamwick", "DEF", 30, 70));
  // "ABCD" must not match a filter for "abc", which rules out prefix matching, and the negative
  // score must sort below 2.
  store_->put(makeRun("a4", "tamwick", "ABCD", -4, 90));
  store_->put(makeRun("a5", "itemselection", "DEF", 12, 300));
  store_->put(makeRun("a6", "tamwick", "ABC", 55, 80));
  // The clock's start value. Run a1 arrives at t0 + 1000, a2 at t0 + 2000 and so on, so the range
  // from t0 + 2000 until t0 + 4000 holds a2 and a3 but not a4.
  const std::int64_t t0 = 1'700'000'000'000;

  // The keys are those of the one page asked for, in order, while the total counts every match: a
  // limit of 3 returns three keys with a total of 6.
  struct Case {
    const char* name;
    RunPageQuery query;
    std::vector<std::string> keys;
    std::int64_t total;
  };
  auto module = [](std::string m) {
    RunFilter f;
    f.module = std::move(m);
    return f;
  };
  auto initials = [](std::string i) {
    RunFilter f;
    f.initials = std::move(i);
    return f;
  };
  auto received = [](std::int64_t from, std::int64_t until) {
    RunFilter f;
    f.from = from;
    f.until = until;
    return f;
  };
  // Ties follow the direction of the sort. Runs a1 and a3 both score 30, and come as a1, a3
  // ascending but a3, a1 descending.
  auto q = [](RunFilter f, RunOrder o = RunOrder::Received, bool desc = true, std::int64_t limit = 50,
              std::int64_t offset = 0) {
    return RunPageQuery{std::move(f), o, desc, limit, offset};
  };
  const Case cases[] = {
      {"newest first by default", q({}), {"a6", "a5", "a4", "a3", "a2", "a1"}, 6},
      {"one module", q(module("tamwick")), {"a6", "a4", "a3", "a1"}, 4},
      {"initials without case, exactly", q(initials("abc")), {"a6", "a2", "a1"}, 3},
      {"from is inclusive, until is not", q(received(t0 + 2000, t0 + 4000)), {"a3", "a2"}, 2},
      {"score ascending, ties by arrival",
       q({}, RunOrder::Score, false),
       {"a4", "a2", "a5", "a1", "a3", "a6"},
       6},
      {"score descending, ties by arrival", q({}, RunOrder::Score, true, 3), {"a6", "a3", "a1"}, 6},
      {"time ascending", q(module("tamwick"), RunOrder::Time, false), {"a3", "a6", "a4", "a1"}, 4},
      {"second page", q({}, RunOrder::Received, true, 4, 4), {"a2", "a1"}, 6},
      {"past the end", q({}, RunOrder::Received, true, 4, 10), {}, 6},
      {"nothing matches", q(module("none")), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunPage page = store_->runs(c.query);
    std::vector<std::string> keys;
    for (const auto& r : page.runs) keys.push_back(r.key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(page.total, c.total);
  }

  // The cursor goes oldest first through what the filter matches.
  auto cursor = store_->cursor(module("tamwick"));
  std::vector<std::string> keys;
  // The loop ends when next returns false, and r is filled anew on each step.
  for (StoredRun r; cursor->next(r);) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a1", "a3", "a4", "a6"}));
}

TEST_P(ResultsStoreTest, ATransactionThatFailsLeavesNothing) {
  SqlDatabase& db = store_->database();
  EXPECT_THROW(
      db.transact(SqlDatabase::Access::Write,
                  [](native::SqlTransaction& tx) {
                    // This insert has to succeed, so that there is something to undo when the
                    // exception follows.
                    tx.execute(
                        "INSERT INTO runs (run_key, module, initials, score, time_text, time_seconds, "
                        "received_at, fields) VALUES ('half', 'tamwick', '', 0, '00:00', 0, 0, '')");
                    // Not a database error: a plain exception from the callback must also roll
                    // back, and must reach the caller with its type intact.
                    throw std::runtime_error("stop half way");
                  }),
      std::runtime_error);
  EXPECT_EQ(count(), 0);
  // The connection went back to the pool in a usable state.
  EXPECT_EQ(store_->put(makeRun("after")).outcome, PutOutcome::Stored);
}

TEST_P(ResultsStoreTest, SchemaIsMigratedOnceAndANewerOneIsRefused) {
  // Reads the number of migration rows together with the highest version. Both equal to the number
  // of known migrations means that none was skipped or recorded twice.
  auto versions = [&] {
    return store_->database().transact(SqlDatabase::Access::Read, [](native::SqlTransaction& tx) {
      auto rows = tx.query("SELECT COUNT(*), MAX(version) FROM schema_migrations");
      rows->next();
      return std::pair(rows->integer(0), rows->integer(1));
    });
  };
  const auto newest = static_cast<std::int64_t>(migrations().size());
  EXPECT_EQ(versions(), std::pair(newest, newest));
  store_->put(makeRun("kept"));
  // The new store is opened before the assignment destroys the old one, so for a moment both hold
  // connections to the database.
  store_ = openStore();  // a restart
  EXPECT_EQ(versions(), std::pair(newest, newest));
  EXPECT_EQ(count(), 1);

  store_->database().transact(SqlDatabase::Access::Write, [&](native::SqlTransaction& tx) {
    // One version past the last known migration is enough to make the database look as if a later
    // program had upgraded it.
    const native::SqlValue params[] = {newest + 1};
    tx.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, 'later', 0)", params);
  });
  try {
    openStore();
    FAIL() << "a newer schema was accepted";
  } catch (const std::runtime_error& e) {
    // The text is checked as well, since another runtime_error, such as a failed connection, would
    // otherwise pass for the refusal.
    EXPECT_NE(std::string(e.what()).find("newer than this program knows"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultsStoreTest, ::testing::ValuesIn(testing::storeBackends()),
                         [](const auto& info) { return testing::backendName(info.param); });

// A full SQLite file is a database that cannot take the run now: the caller answers "try later".
TEST(SqliteDatabaseTest, AFullFileIsUnavailableNotAFault) {
  ScratchDatabase scratch(Backend::Sqlite);
  // With a single connection in the pool, the puts below must use the one that the cap is set on.
  ResultsStore store(scratch.open(1));  // the page cap belongs to a connection
  store.database().transact(SqlDatabase::Access::Write, [](native::SqlTransaction& tx) {
    auto rows = tx.query("PRAGMA page_count");
    rows->next();
    const std::int64_t pages = rows->integer(0);
    // Ends the query before the script runs on the same connection.
    rows.reset();
    // The cap equals the present size, so the file cannot grow. Room inside existing pages can
    // still be used, which is why a few puts may succeed first.
    tx.connection().script(fmt::format("PRAGMA max_page_count = {}", pages));
  });
  try {
    for (int i = 0; i < 1000; ++i) {
      NewRun r = makeRun(fmt::format("fill-{}", i));
      // Large fields use up that room quickly, and 1000 rounds only bound the loop should the cap
      // not work.
      r.fields.assign(2000, 'x');
      store.put(r);
    }
    FAIL() << "the file never filled";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.fault(), SqlFault::Unavailable) << e.what();
  }
}

}  // namespace
}  // namespace trainer::server

namespace trainer::server {
namespace {

// A server that cannot be reached is a database that is down for now, not a fault: the request
// is answered "try later", and the next one tries again.
TEST(PostgresDatabaseTest, AServerThatIsDownIsUnavailable) {
  testing::TempDir nowhere;
  // A host that is a folder means a Unix socket in it, and this folder is empty, so connecting
  // fails. The constructor stands outside the try block: making the pool must not need the server.
  native::PostgresDatabase db("postgresql://trainer@/postgres?host=" + nowhere.path() + "&connect_timeout=2",
                              2);
  // The second round checks that a failed connection leaves the pool able to try again and to
  // report the same fault.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      db.begin(SqlDatabase::Access::Write);
      FAIL() << "a transaction began without a server";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.fault(), SqlFault::Unavailable) << e.what();
    }
  }
}

}  // namespace
}  // namespace trainer::server

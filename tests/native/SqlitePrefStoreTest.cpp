/*
 * Opens a preference store on real SQLite files in temporary directories and checks what a later
 * opening finds, what was logged, and what lies in the directory. Most tests follow one path:
 * write through one store, let it go out of scope so its file is closed, then open another on the
 * same directory and compare. Log lines from the stores a fixture opens gather in one shared list,
 * so a test that opens several clears it before counting. Two parameterized groups treat trouble
 * differently: a damaged file must be moved aside and replaced, while an unusable one must stay
 * untouched and the run go on in memory.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/SqlitePrefStore.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The first column of the first row `sql` gives on the database `file`, read by a connection of
// its own; empty when there is none.
std::string queryText(const std::string& file, const char* sql) {
  // Stays null if the open fails before a handle is made; the clean-up below accepts null for both
  // pointers.
  sqlite3* db = nullptr;
  std::string text;
  sqlite3_stmt* stmt = nullptr;
  // Read-only, so that asking about a missing file fails instead of creating it. The conditions
  // run left to right, and the first failure leaves `text` empty.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  // The statement goes first, because sqlite3_close refuses to close a connection that still has
  // one. The text was copied into a string above, as SQLite's own buffer ends with the statement.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return text;
}

// Its members are public because the `around` functions further down are plain lambdas, which
// reach file() and dir from outside the class.
class SqlitePrefStoreTest : public ::testing::Test {
 public:
  // Each call makes another store on the same directory, whether or not an earlier one is still
  // open. The callback holds `this`, so a store must not outlive its fixture.
  std::unique_ptr<SqlitePrefStore> open() {
    return std::make_unique<SqlitePrefStore>(dir.path(),
                                             [this](std::string_view line) { log.emplace_back(line); });
  }
  std::string file() const { return dir.path() + SqlitePrefStore::kFileName; }
  // Files in the directory whose names start with `prefix`.
  std::vector<std::string> filesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // Looking backwards from position 0 can only match at the very start, so this is a prefix
      // test that does not scan the whole name.
      if (name.rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    }
    // In the order the directory gives, which is unspecified: a caller that expects several files
    // must sort.
    return found;
  }

  TempDir dir;
  std::vector<std::string> log;
};

// The inner scope closes the first store, so the values compared below come from the file and not
// from its memory.
TEST_F(SqlitePrefStoreTest, ValuesAndDeletionsSurviveReopening) {
  {
    auto store = open();
    EXPECT_TRUE(store->persistent());
    store->setInt("TamwickScore", 45);
    store->setInt("min", INT32_MIN);
    store->setInt("max", INT32_MAX);
    store->setString("TamwickInitials", "JÖß");
    store->setString("empty", "");
    store->setString("1", "B2, Correct");
    store->setString("gone", "soon");
    store->setInt("TamwickScore", 50);
    store->deleteKey("gone");
    // Deleting a key that does not exist must be quiet: the log is checked to be empty below.
    store->deleteKey("never there");
  }
  auto store = open();
  using E = std::vector<std::pair<std::string, PrefStore::Value>>;
  // The whole list is compared, so a surviving "gone" or a second "TamwickScore" would fail it.
  // The keys come in byte order: digits, then capitals, then small letters. The score is 50, the
  // later of its two writes.
  EXPECT_EQ(store->entries(), (E{{"1", std::string("B2, Correct")},
                                 {"TamwickInitials", std::string("JÖß")},
                                 {"TamwickScore", 50},
                                 {"empty", std::string()},
                                 {"max", INT32_MAX},
                                 {"min", INT32_MIN}}));
  EXPECT_TRUE(store->hasKey("empty"));
  // The message is built only when the check fails, that is when the log has a line, so front() is
  // not called on an empty list.
  EXPECT_TRUE(log.empty()) << log.front();

  store->deleteAll();
  store->setString("after", "wipe");
  // The old store must be closed before the next one opens. With the assignment alone, open()
  // would run first and both would hold the file for a moment.
  store.reset();
  store = open();
  EXPECT_EQ(store->entries(), (E{{"after", std::string("wipe")}}));
}

// The keys would end a string, run a statement, name a bound parameter or act as a format if they
// were taken for anything but data. The empty key and one of 5,000 characters must work as well.
TEST_F(SqlitePrefStoreTest, AnyKeyTextRoundTrips) {
  const std::vector<std::string> keys = {
      "it's",
      "\"quoted\"",
      "'); DROP TABLE prefs; --",
      "x' OR '1'='1",
      "1; DELETE FROM prefs",
      "?1",
      "%s%n",
      "Ключ 日本語 ☕",
      "tab\tand\nnewline",
      " leading and trailing ",
      "",
      std::string(5000, 'k'),
  };
  {
    auto store = open();
    for (const auto& key : keys) store->setString(key, "value of " + key);
    // Two keys that differ only in case are two entries, so the lookup must not fold case.
    store->setInt("Case", 1);
    store->setInt("case", 2);
  }
  auto store = open();
  for (const auto& key : keys) EXPECT_EQ(store->getString(key), "value of " + key) << key;
  EXPECT_EQ(store->getInt("Case"), 1);
  EXPECT_EQ(store->getInt("case"), 2);
  // 12 keys and the two spellings of "case" make 14: no two were merged, and none of the SQL in
  // them removed a row.
  EXPECT_EQ(store->entries().size(), keys.size() + 2);
}

// A value has one type at a time, and reading it as the other gives that type's default without
// converting. Even "12" written over by the number 12 reads as "" through getString. The first
// half sees this in the open store, the second after reopening.
TEST_F(SqlitePrefStoreTest, WritingReplacesValueAndType) {
  {
    auto store = open();
    store->setInt("k", 7);
    store->setString("k", "seven");
    EXPECT_EQ(store->getInt("k"), 0);
    EXPECT_EQ(store->getString("k"), "seven");
    store->setString("n", "12");
    store->setInt("n", 12);
  }
  auto store = open();
  EXPECT_EQ(store->getInt("k"), 0);
  EXPECT_EQ(store->getString("k"), "seven");
  EXPECT_EQ(store->getInt("n"), 12);
  EXPECT_EQ(store->getString("n"), "");
  EXPECT_EQ(store->getInt("absent"), 0);
  EXPECT_EQ(store->getString("absent"), "");
}

// A new store is made under a name of its own and then moved into place; what lands there must be
// the store an ordinary open would have made, in WAL mode, and nothing may be left beside it. A
// temporary name left by a crashed process of the same number only means the slower way in.
TEST_F(SqlitePrefStoreTest, NewStoreIsWholeUnderItsNameWithNothingBeside) {
  for (const bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "a leftover temporary name" : "an empty directory");
    TempDir fresh;
    // This repeats the temporary name the store builds, with this process's number at the end. If
    // the store's pattern changes, the leftover case no longer stands in its way and tests
    // nothing.
    const std::string temporary =
        fresh.path() + SqlitePrefStore::kFileName + ".new-" + std::to_string(getpid());
    if (leftover) writeFile(temporary, "left by a crash");
    {
      // Closed at the end of this block, before the directory is listed: SQLite keeps its -wal and
      // -shm files beside an open database and removes them when the last connection closes.
      SqlitePrefStore store(fresh.path(), [this](std::string_view line) { log.emplace_back(line); });
      EXPECT_TRUE(store.persistent());
      store.setString("TamwickInitials", "ABC");
    }
    EXPECT_TRUE(log.empty()) << log.front();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fresh.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Already in sorted order, since the store's name is a prefix of the temporary one and so
    // comes before it.
    std::vector<std::string> expected = {SqlitePrefStore::kFileName};
    if (leftover) expected.push_back(fs::path(temporary).filename());
    EXPECT_EQ(names, expected);
    if (leftover) {
      // The leftover is neither used nor removed, only gone round.
      EXPECT_EQ(readFile(temporary), "left by a crash");
    }

    // WAL mode is recorded in the database file, so a connection of its own sees it. These queries
    // come after the listing because reading a WAL database can itself put files beside it.
    EXPECT_EQ(queryText(fresh.path() + SqlitePrefStore::kFileName, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(queryText(fresh.path() + SqlitePrefStore::kFileName,
                        "SELECT value FROM prefs WHERE key = 'TamwickInitials'"),
              "ABC");
  }
}

// A killed process has no chance to close the database: every write that returned must already
// be on its way to the disk.
TEST_F(SqlitePrefStoreTest, KilledWriterLosesNothingItWrote) {
  // The child reports each finished round through this pipe, so the parent knows which writes had
  // returned before the kill.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    SqlitePrefStore store(dir.path());
    // Far more rounds than the parent waits for, so it is the kill that ends the loop.
    for (int i = 0; i < 1'000'000; ++i) {
      store.setInt("int " + std::to_string(i), i);
      store.setString("text " + std::to_string(i), "written " + std::to_string(i));
      // A write the store refused is not reported as written.
      if (!store.unkept().empty()) _exit(3);
      // Sent only after both writes of round `i` have returned, so a number that arrives promises
      // that its two values are kept.
      if (write(pipeFds[1], &i, sizeof i) != sizeof i) break;
    }
    // Leaves at once, without running destructors or the test framework's own ending a second time
    // in the child.
    _exit(0);
  }
  // With the parent's copy of the writing end closed, read() returns 0 once the child is gone.
  // Left open, it would block for good if the child died early.
  close(pipeFds[1]);
  int last = -1;
  int received = 0;
  // Past 1,000 log pages, so the kill may also meet a background checkpoint.
  while (last < 1500 && read(pipeFds[0], &received, sizeof received) == sizeof received) last = received;
  // The child may be some rounds ahead of `last`. Those rounds are not checked, as nothing was
  // heard of them.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, and its file locks with it, before the store is opened
  // again.
  waitpid(child, &status, 0);
  close(pipeFds[0]);
  // Sorts out a child that ended by itself, for example with 3 after a refused write.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_GE(last, 1500);

  auto store = open();
  // A log left over from a killed writer is ordinary for SQLite, which recovers it on opening, so
  // nothing is to be reported.
  EXPECT_TRUE(log.empty());
  for (int i = 0; i <= last; ++i) {
    ASSERT_EQ(store->getInt("int " + std::to_string(i)), i);
    ASSERT_EQ(store->getString("text " + std::to_string(i)), "written " + std::to_string(i));
  }
}

// One way of spoiling a store file. `name` becomes the end of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct Damage {
  const char* name;
  // Damages the store file in `dir`; returns the bytes that must be kept, or nullopt for a
  // file that is not a plain file.
  std::function<std::optional<std::string>(const std::string& file)> apply;
};

class DamagedStoreTest : public SqlitePrefStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoreTest, IsMovedAsideAndAFreshStoreStarts) {
  // Runs before the test opens a store, so the first opening meets the damage.
  const std::optional<std::string> oldBytes = GetParam().apply(file());
  {
    auto store = open();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("could not be opened"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("moved it to"), std::string::npos) << log[0];
    EXPECT_TRUE(store->persistent());
    EXPECT_TRUE(store->entries().empty());
    store->setInt("TamwickScore", 5);
  }
  // Looked for after the store is closed. Exactly one file may have been moved, and the log line
  // must give its full path, so that a user can find it.
  const auto aside = filesStartingWith(std::string(SqlitePrefStore::kFileName) + ".corrupt-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(log[0].find(aside[0]), std::string::npos) << log[0];
  if (oldBytes) {
    EXPECT_EQ(readFile(aside[0]), *oldBytes);
  }

  // The second opening must find a healthy store: no new line, and the 5 written after the damage
  // still there.
  log.clear();
  auto store = open();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(store->getInt("TamwickScore"), 5);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStoreTest,
                         ::testing::Values(Damage{"NotADatabase",
                                                  [](const std::string& file) -> std::optional<std::string> {
                                                    // 200 lines of 38 bytes are 7,600 bytes, longer than
                                                    // SQLite's 100-byte header, so the file is refused
                                                    // for what it says and not for being short.
                                                    std::string junk;
                                                    for (int i = 0; i < 200; ++i)
                                                      junk += "these are not the bytes of a database\n";
                                                    writeFile(file, junk);
                                                    return junk;
                                                  }},
                                           Damage{"DamagedPage",
                                                  [](const std::string& file) -> std::optional<std::string> {
                                                    {
                                                      // Closed before the bytes are read: the last
                                                      // connection to close moves the write-ahead log into
                                                      // the main file. The 400 values of 100 bytes make at
                                                      // least 40,000, well past the range overwritten
                                                      // below.
                                                      SqlitePrefStore store(
                                                          fs::path(file).parent_path().string());
                                                      for (int i = 0; i < 400; ++i)
                                                        store.setString("key " + std::to_string(i),
                                                                        std::string(100, 'v'));
                                                    }
                                                    std::string bytes = readFile(file);
                                                    // Nothing has been damaged at this point, so the
                                                    // test would stop at its count of log lines.
                                                    if (bytes.size() < 3 * 4096) return std::nullopt;
                                                    // Bytes 4,096 to 12,287 are the second and third
                                                    // page when pages have 4,096 bytes. The first, with
                                                    // the header, stays whole, so the file still looks
                                                    // like a database until its content is read.
                                                    for (std::size_t i = 4096; i < 3 * 4096; ++i)
                                                      bytes[i] = static_cast<char>(0xA5);
                                                    writeFile(file, bytes);
                                                    return bytes;
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A store that cannot be used though nothing in it is damaged: it is left exactly as it is, said
// so once, and the run goes on in memory, knowing that nothing of it is kept.
struct Unusable {
  // Also compared by the tests below to tell which causes start without a store file; a renamed
  // cause must be renamed there too.
  const char* name;
  bool valuesRead;  // the values in the file can still be read
  // Makes the store in `dir` unusable for the duration of `open`, which it calls.
  std::function<void(SqlitePrefStoreTest& test, const std::function<void()>& open)> around;
};

class UnusableStoreTest : public SqlitePrefStoreTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableStoreTest, IsLeftAloneAndTheRunKeepsNothing) {
  // These two causes put something else under the store's name, so no store may be written there
  // first.
  const bool earlierFile = std::string(GetParam().name) != "DirectoryInItsPlace" &&
                           std::string(GetParam().name) != "SymbolicLinkInItsPlace";
  if (earlierFile) open()->setString("TamwickInitials", "ABC");
  log.clear();

  std::string before;
  std::unique_ptr<SqlitePrefStore> store;
  GetParam().around(*this, [&] {
    // Read inside the callback, when the cause is already in force, so that a change the cause
    // itself makes to the file, such as the header byte, belongs to the "before".
    if (earlierFile) before = readFile(file());
    store = open();
  });
  // If a cause's own ASSERT fails, it returns without calling open. The log is then empty, and the
  // test stops here before using the null store.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("values are kept in memory only for this run, and nothing of it is kept"),
            std::string::npos)
      << log[0];
  EXPECT_FALSE(store->persistent());
  EXPECT_NE(store->unkept().find(file()), std::string::npos) << store->unkept();
  // The lock or the size limit has been lifted by now, yet the store stays in memory: it decided
  // when it was opened.
  EXPECT_EQ(store->getString("TamwickInitials"), GetParam().valuesRead ? "ABC" : "");
  store->setInt("TamwickScore", 100);  // kept in memory, quietly
  EXPECT_EQ(store->getInt("TamwickScore"), 100);
  EXPECT_EQ(log.size(), 1u);
  // Closed before the comparison, so that anything written on closing would show as well.
  store.reset();

  EXPECT_TRUE(filesStartingWith(std::string(SqlitePrefStore::kFileName) + ".corrupt-").empty());
  if (earlierFile) {
    EXPECT_TRUE(readFile(file()) == before);
  }
}

// Only reading (`prefs dump`, `get`): no write is tried, so a store that takes none is read as it
// is; one that cannot be opened is said to be unreadable, never to lose a run.
TEST_P(UnusableStoreTest, OnlyReadingNeverSaysThatNothingIsKept) {
  const bool earlierFile = std::string(GetParam().name) != "DirectoryInItsPlace" &&
                           std::string(GetParam().name) != "SymbolicLinkInItsPlace";
  if (earlierFile) open()->setString("TamwickInitials", "ABC");
  log.clear();
  std::unique_ptr<SqlitePrefStore> store;
  GetParam().around(*this, [&] {
    store = std::make_unique<SqlitePrefStore>(
        dir.path(), [this](std::string_view line) { log.emplace_back(line); }, SqlitePrefStore::Sync::Normal,
        SqlitePrefStore::Use::Read);
  });
  // A write lock or a write version that is too high does not stop a reader, so these causes give
  // the value and no log line.
  if (GetParam().valuesRead) {
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(store->getString("TamwickInitials"), "ABC");
  } else {
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot be read"), std::string::npos) << log[0];
    // The line must not hold the word "kept" at all, since a run that only reads has nothing to
    // lose.
    EXPECT_EQ(log[0].find("kept"), std::string::npos) << log[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnusableStoreTest,
    ::testing::Values(
        Unusable{"LockedByAnotherProgram", true,
                 [](SqlitePrefStoreTest& t, const std::function<void()>& open) {
                   sqlite3* other = nullptr;
                   ASSERT_EQ(sqlite3_open(t.file().c_str(), &other), SQLITE_OK);
                   // IMMEDIATE takes the write lock at once instead of at the first write. In WAL
                   // mode others can still read, which is why the values are expected.
                   ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
                   open();
                   sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                   sqlite3_close(other);
                 }},
        // The file format's write version (byte 18) above 2: SQLite reads such a file but writes nothing.
        Unusable{"HeaderForbidsWriting", true,
                 [](SqlitePrefStoreTest& t, const std::function<void()>& open) {
                   std::string bytes = readFile(t.file());
                   // The database header is 100 bytes long, so byte 18 is sure to exist.
                   ASSERT_GT(bytes.size(), 100u);
                   bytes[18] = 3;
                   writeFile(t.file(), bytes);
                   open();
                 }},
        // A disk that takes no more bytes: its errors are input and output errors, not damage.
        Unusable{"DiskTakesNoMoreBytes", false,
                 [](SqlitePrefStoreTest&, const std::function<void()>& open) {
                   rlimit saved{};
                   ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
                   // Writing past the limit raises SIGXFSZ, which ends the process by default.
                   // Ignored, it lets the write fail with an error that the store can handle.
                   const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
                   rlimit tiny = saved;
                   // Only the soft limit is lowered, so the process may raise it again without
                   // special rights.
                   tiny.rlim_cur = 1;
                   ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
                   open();
                   // The limit holds for the whole process, so it is lifted before the test writes
                   // anything else.
                   setrlimit(RLIMIT_FSIZE, &saved);
                   signal(SIGXFSZ, oldHandler);
                 }},
        Unusable{"DirectoryInItsPlace", false,
                 [](SqlitePrefStoreTest& t, const std::function<void()>& open) {
                   fs::create_directory(t.file());
                   // With a file in it the directory cannot pass for an empty one, and its loss
                   // would be noticed.
                   writeFile(t.file() + "/keep-me", "x");
                   open();
                   EXPECT_EQ(readFile(t.file() + "/keep-me"), "x");
                 }},
        Unusable{"SymbolicLinkInItsPlace", false,
                 [](SqlitePrefStoreTest& t, const std::function<void()>& open) {
                   // The link leads to a sound store holding "XYZ", yet the test expects "" for
                   // that key: the link must not be followed, even to a file that would open.
                   const std::string elsewhere = t.dir.path() + "elsewhere.sqlite3";
                   { SqlitePrefStore(t.dir.path() + "sub/").setString("TamwickInitials", "XYZ"); }
                   fs::rename(t.dir.path() + "sub/" + SqlitePrefStore::kFileName, elsewhere);
                   const std::string before = readFile(elsewhere);
                   fs::create_symlink(elsewhere, t.file());
                   open();
                   EXPECT_TRUE(readFile(elsewhere) == before);
                   EXPECT_TRUE(fs::is_symlink(t.file()));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two damaged files in a row must get different names, or the second would replace the first. Each
// open() result is dropped at once, which closes the store before the next bad copy is written
// over it.
TEST_F(SqlitePrefStoreTest, EachDamagedCopyIsKept) {
  writeFile(file(), "first bad copy");
  open();
  writeFile(file(), "second bad copy");
  open();
  auto aside = filesStartingWith(std::string(SqlitePrefStore::kFileName) + ".corrupt-");
  ASSERT_EQ(aside.size(), 2u);
  std::vector<std::string> contents = {readFile(aside[0]), readFile(aside[1])};
  // The directory's order is unspecified, so the contents are sorted before comparing.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first bad copy", "second bad copy"}));
}

// A plain file stands where a parent directory is needed, so the directory cannot be made. The
// store must still work in memory and leave that file as it was.
TEST_F(SqlitePrefStoreTest, UnusableDirectoryFallsBackToMemory) {
  writeFile(dir.path() + "plain-file", "x");
  SqlitePrefStore store(dir.path() + "plain-file/sub/",
                        [this](std::string_view line) { log.emplace_back(line); });
  EXPECT_FALSE(store.persistent());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("kept in memory only"), std::string::npos) << log[0];
  store.setInt("k", 3);
  EXPECT_EQ(store.getInt("k"), 3);
  EXPECT_EQ(readFile(dir.path() + "plain-file"), "x");
}

}  // namespace
}  // namespace trainer

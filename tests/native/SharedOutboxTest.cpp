// The outbox file shared by runs on one data directory. Two outboxes over two disk file systems
// stand for two processes: their locks are taken on descriptors of their own, so they exclude
// each other as two processes' do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/DiskFileSystem.h"
#include "platform/OutboxDelivery.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::FakeWebClient;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Strings = std::vector<std::string>;

const std::string kUrl = "https://forms.example.test/response";

struct Process {
  Process(const std::string& dir, const double& now)
      : files(dir),
        outbox(
            files, web, kUrl, [this](std::string_view l) { log.emplace_back(l); },
            OutboxDelivery::Options{.firstPause = 5, .longestPause = 20}, [&now] { return now; }) {}
  // Answers this process's request `i` and polls.
  void answer(std::size_t i, long status) {
    web.posts.at(i).request->finish(status, "");
    outbox.poll();
  }
  Strings bodies() const {
    Strings out;
    for (const auto& p : web.posts) out.push_back(p.body);
    return out;
  }
  DiskFileSystem files;
  FakeWebClient web;
  Strings log;
  OutboxDelivery outbox;
};

class SharedOutbox : public ::testing::Test {
 protected:
  std::string file() const { return dir.path() + "Upload_Outbox.txt"; }
  TempDir dir;
  double now = 100;
};

// One of them sends at a time, whatever each holds; a form handed over by the other goes in the
// file and is sent once, by whichever holds the right then; each learns what the other delivered,
// and a form whose answer was a failure is sent again by either.
TEST_F(SharedOutbox, OneSendsAtATimeAndEachFormGoesOnce) {
  writeFile(file(), "e1\tf=E1\ne2\tf=E2\n");
  Process a(dir.path(), now), b(dir.path(), now);
  a.outbox.poll();
  b.outbox.poll();
  EXPECT_EQ(a.bodies(), Strings{"f=E1"});
  EXPECT_TRUE(b.web.posts.empty()) << "the right to send is the first one's";
  const OutboxReceipt mine = b.outbox.submit("f=B");
  EXPECT_TRUE(b.outbox.entry(mine.id)->stored);
  EXPECT_TRUE(b.web.posts.empty());

  a.answer(0, 500);  // E1 waits out its pause
  a.answer(1, 200);  // E2; looking at the file to note it, the first finds B's form and sends it
  EXPECT_EQ(a.bodies(), (Strings{"f=E1", "f=E2", "f=B"}));
  a.answer(2, 200);
  // Nothing is due for the first any more: it hands the right on, the file written again with
  // the one form that waits.
  EXPECT_EQ(readFile(file()), "e1\tf=E1\n");

  now += 0.25;
  b.outbox.poll();
  EXPECT_EQ(b.outbox.entry(mine.id)->state, OutboxEntry::State::Delivered);
  EXPECT_TRUE(b.outbox.entry(mine.id)->elsewhere);
  EXPECT_EQ(outboxOutcome(*b.outbox.entry(mine.id), ""), "delivered by another run");
  EXPECT_EQ(b.bodies(), Strings{"f=E1"}) << "the second knows nothing of the first's pause";
  b.answer(0, 200);
  EXPECT_FALSE(std::filesystem::exists(file())) << readFile(file());

  now += 5;
  a.outbox.poll();
  EXPECT_EQ(a.web.posts.size(), 3u) << "E1 was delivered by the second";
  EXPECT_FALSE(a.outbox.busy() || b.outbox.busy());
  for (const Process* p : {&a, &b})
    for (const OutboxEntry& e : p->outbox.entries())
      EXPECT_EQ(e.state, OutboxEntry::State::Delivered) << e.id;
}

// A delivery line says what the answer was; a run that sees it reports its own form delivered by
// another run, with that status, and sends nothing.
TEST_F(SharedOutbox, AFormDeliveredByAnotherRunIsReportedWithItsStatus) {
  Process a(dir.path(), now), b(dir.path(), now);
  a.outbox.submit("f=A");  // the first holds the right while its requests are out
  OutboxReceipt mine = b.outbox.submit("f=B");
  mine.reporter.reset();  // the outbox reports it
  now += 1;               // the holder's next look at the file
  a.outbox.poll();
  a.answer(0, 200);
  a.outbox.submit("f=A2");
  a.answer(1, 201);
  ASSERT_EQ(a.bodies(), (Strings{"f=A", "f=B", "f=A2"}));
  b.outbox.poll();  // tries for the right, and reads the file
  EXPECT_TRUE(b.web.posts.empty());
  EXPECT_EQ(b.log, Strings{"upload " + mine.id + " delivered by another run (status 201)"});
  a.answer(2, 200);
  EXPECT_FALSE(std::filesystem::exists(file()));
  now += 0.25;
  b.outbox.poll();
  EXPECT_FALSE(b.outbox.busy()) << "what the first delivered is nothing the second must send";
  EXPECT_TRUE(b.web.posts.empty());
}

// A line that a process left half-written when it died is cut off before the next line goes in;
// a file another process wrote again is read again whole; the right to send is one holder's, and
// goes when its holder does.
TEST_F(SharedOutbox, TheSharedFileCutsATornLineRereadsAReplacedFileAndHandsTheRoleOn) {
  DiskFileSystem one(dir.path()), two(dir.path());
  auto first = one.share(file());
  auto second = two.share(file());
  writeFile(file(), "a\tf=A\n");
  bool fresh = false;
  ASSERT_TRUE(first->lock());
  EXPECT_EQ(first->readNew(fresh).value_or("?"), "a\tf=A\n");
  EXPECT_TRUE(fresh);
  first->unlock();

  std::ofstream(file(), std::ios::app) << "b\tf=B-torn";
  ASSERT_TRUE(first->lock());
  EXPECT_EQ(first->readNew(fresh).value_or("?"), "") << "half a line is not read";
  EXPECT_FALSE(fresh);
  EXPECT_TRUE(first->append("c\tf=C\n", true));
  first->unlock();
  EXPECT_EQ(readFile(file()), "a\tf=A\nc\tf=C\n");

  ASSERT_TRUE(second->lock());
  EXPECT_EQ(second->readNew(fresh).value_or("?"), "a\tf=A\nc\tf=C\n");
  EXPECT_TRUE(second->replace("c\tf=C\n"));
  second->unlock();
  ASSERT_TRUE(first->lock());
  EXPECT_EQ(first->readNew(fresh).value_or("?"), "c\tf=C\n");
  EXPECT_TRUE(fresh) << "written again by the other";
  first->unlock();

  EXPECT_TRUE(first->tryTakeRole());
  EXPECT_FALSE(second->tryTakeRole());
  first.reset();  // as its process ends
  EXPECT_TRUE(second->tryTakeRole());
}

// A read-modify-write of a data file waits for another process's lock on it.
TEST_F(SharedOutbox, AFileLockWaitsForTheOtherProcesssLock) {
  DiskFileSystem one(dir.path()), two(dir.path());
  const std::string path = dir.path() + "Saved_Information_TamwickModule.csv";
  auto held = one.lock(path);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> taken = false;
  std::thread other([&] {
    auto mine = two.lock(path);
    taken = mine != nullptr;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken) << "taken while the first held it";
  held.reset();
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace trainer

// The outbox on its own thread, against a form endpoint on 127.0.0.1: what it files and sends
// happens off the caller's thread, the caller reads what became of each form, and the waits wake
// on the answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native/DiskFileSystem.h"
#include "native/ThreadedOutbox.h"
#include "support/FormServer.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

using testing::FormServer;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Strings = std::vector<std::string>;

class ThreadedOutboxTest : public ::testing::Test {
 protected:
  std::string file() const { return dir.path() + "Upload_Outbox.txt"; }
  std::unique_ptr<ThreadedOutbox> start(const std::string& url) {
    return std::make_unique<ThreadedOutbox>(files, url, [this](std::string_view l) { log.emplace_back(l); });
  }
  TempDir dir;
  DiskFileSystem files{dir.path()};
  Strings log;
};

// The forms in the file and the one handed over all go, oldest first and once each, within the
// wait; its lines reach the log on the waiting thread; an empty outbox is no file.
TEST_F(ThreadedOutboxTest, ABacklogGoesOnceEachInOrderWithinTheWait) {
  std::string backlog;
  Strings expected;
  for (int i = 0; i < 50; ++i) {
    backlog += "e" + std::to_string(i) + "\tf=E" + std::to_string(i) + "\n";
    expected.push_back("f=E" + std::to_string(i));
  }
  writeFile(file(), backlog);
  FormServer server;
  auto outbox = start(server.url());
  const OutboxReceipt mine = outbox->submit("f=MINE");
  expected.push_back("f=MINE");
  outbox->reportAll();
  ASSERT_TRUE(outbox->wait(UploadOutbox::Until::Idle, 30));
  EXPECT_EQ(server.bodies(), expected);
  EXPECT_FALSE(outbox->busy());
  EXPECT_EQ(outbox->entry(mine.id)->state, OutboxEntry::State::Delivered);
  EXPECT_EQ(outbox->entries().size(), 51u);
  EXPECT_EQ(log.size(), 51u);
  EXPECT_EQ(log.back(), "upload " + mine.id + " delivered (status 200)");
  outbox.reset();
  EXPECT_FALSE(std::filesystem::exists(file())) << readFile(file());
}

// A form's first answer is waited for, and so is the word that the file holds it where no request
// can go; the form a failure left waiting is in the file, and so is a form handed over just before
// the outbox closes.
TEST_F(ThreadedOutboxTest, TheFirstAnswerIsWaitedForAndAFormHandedOverIsAlwaysFiled) {
  struct Case {
    std::string url;
    long status;
    int attempts;
  };
  FormServer failing({.status = 500});
  for (const Case& c : {Case{failing.url(), 500, 1}, Case{"", 0, 0}}) {
    SCOPED_TRACE(c.url);
    auto outbox = start(c.url);
    const OutboxReceipt mine = outbox->submit("f=" + std::to_string(c.status));
    ASSERT_TRUE(outbox->wait(UploadOutbox::Until::Answered, 30));
    EXPECT_FALSE(outbox->awaitingAnswer());
    const auto e = outbox->entry(mine.id);
    EXPECT_TRUE(e->filed && e->stored);
    EXPECT_EQ(e->attempts, c.attempts);
    EXPECT_EQ(e->status, c.status);
    outbox->submit("f=LAST");
    outbox.reset();
    EXPECT_NE(readFile(file()).find("\tf=LAST\n"), std::string::npos) << readFile(file());
    std::filesystem::remove(file());
  }
}

}  // namespace
}  // namespace trainer

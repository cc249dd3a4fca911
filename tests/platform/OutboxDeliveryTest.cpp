#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/OutboxDelivery.h"
#include "platform/UploadEndpoint.h"

namespace trainer {
namespace {

const std::string kUrl = "https://forms.example.test/response";
const std::string kFile = "data/Upload_Outbox.txt";

// Files in memory that can be made to refuse writes or reads, as a full or locked disk does.
class FlakyFiles : public MemoryFileSystem {
 public:
  FlakyFiles() : MemoryFileSystem("data/") {}
  bool refuseWrites = false;
  bool refuseReads = false;
  bool writeText(const std::string& path, const std::string& text) override {
    return !refuseWrites && MemoryFileSystem::writeText(path, text);
  }
  bool appendText(const std::string& path, const std::string& text) override {
    return !refuseWrites && MemoryFileSystem::appendText(path, text);
  }
  void deleteFile(const std::string& path) override {
    if (!refuseWrites) MemoryFileSystem::deleteFile(path);
  }
  std::optional<std::vector<std::string>> readLines(const std::string& path) const override {
    if (refuseReads) return std::nullopt;
    return MemoryFileSystem::readLines(path);
  }
  std::optional<std::string> readText(const std::string& path) const override {
    if (refuseReads) return std::nullopt;
    return MemoryFileSystem::readText(path);
  }
  std::string text() const {
    const std::string* t = contents(kFile);
    return t ? *t : "(none)";
  }
};

// Records every post with what the outbox file held when it started; finished by the test.
class Web : public WebClient {
 public:
  struct Post {
    std::string body;
    std::string fileThen;
    std::shared_ptr<WebRequest> request;
  };
  explicit Web(const FlakyFiles& files) : files_(files) {}
  std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) override {
    urls.push_back(url);
    posts.push_back({body, files_.text(), std::make_shared<WebRequest>()});
    return posts.back().request;
  }
  void poll() override {}
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& p : posts) out.push_back(p.body);
    return out;
  }
  std::vector<Post> posts;
  std::vector<std::string> urls;

 private:
  const FlakyFiles& files_;
};

struct Rig {
  FlakyFiles files;
  Web web{files};
  double now = 100;
  std::vector<std::string> log;
  std::unique_ptr<OutboxDelivery> outbox;

  explicit Rig(const std::string& fileText = "", std::string url = kUrl) {
    if (!fileText.empty()) files.writeText(kFile, fileText);
    start(std::move(url));
  }
  // A new process on the same files.
  void start(std::string url = kUrl) {
    outbox = std::make_unique<OutboxDelivery>(
        files, web, std::move(url), [this](std::string_view l) { log.emplace_back(l); },
        OutboxDelivery::Options{.firstPause = 5, .longestPause = 20}, [this] { return now; });
  }
  void answer(std::size_t post, long status, std::string error = "") {
    web.posts.at(post).request->finish(status, std::move(error));
    outbox->poll();
  }
  std::vector<std::string> fileBodies() const {
    std::vector<std::string> out;
    if (auto lines = files.readLines(kFile))
      for (auto& l : parseOutbox(*lines)) out.push_back(l.body);
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST(OutboxDelivery, StoresEachFormBeforeItsRequestAndSendsOldestFirstOneAtATime) {
  Rig r;
  const OutboxReceipt a = r.outbox->submit("f=A");
  const OutboxReceipt b = r.outbox->submit("f=B");
  EXPECT_NE(a.id, b.id);
  ASSERT_EQ(r.web.posts.size(), 1u);  // B waits for A's answer
  // Each form goes with its identity, so a receiver keeps a re-sent one once.
  EXPECT_EQ(r.web.urls[0], kUrl + "?run=" + a.id);
  EXPECT_EQ(a.id.size(), 32u);
  EXPECT_EQ(r.web.posts[0].fileThen, a.id + "\tf=A\n");
  EXPECT_EQ(r.files.text(), a.id + "\tf=A\n" + b.id + "\tf=B\n");
  EXPECT_TRUE(r.outbox->busy());

  r.outbox->poll();
  EXPECT_EQ(r.web.posts.size(), 1u);
  r.answer(0, 204);
  EXPECT_EQ(r.web.bodies(), (Strings{"f=A", "f=B"}));
  EXPECT_EQ(r.fileBodies(), Strings{"f=B"});
  EXPECT_EQ(r.outbox->entry(a.id)->state, OutboxEntry::State::Delivered);
  EXPECT_EQ(r.outbox->entry(a.id)->status, 204);
  EXPECT_EQ(r.outbox->entry(b.id)->state, OutboxEntry::State::Sending);

  r.answer(1, 200);
  EXPECT_EQ(r.files.text(), "(none)");  // an empty outbox is no file
  EXPECT_FALSE(r.outbox->busy());
  // Both receipts are held: their holders log the first answers, the outbox does not.
  EXPECT_TRUE(r.log.empty());
  ASSERT_EQ(r.outbox->entries().size(), 2u);
}

TEST(OutboxDelivery, AFailedFormWaitsAGrowingPauseWhileTheOnesBehindItGo) {
  Rig r;
  const auto a = r.outbox->submit("f=A");
  const auto b = r.outbox->submit("f=B");
  const auto c = r.outbox->submit("f=C");
  r.answer(0, 500);
  EXPECT_EQ(r.web.bodies(), (Strings{"f=A", "f=B"}));
  r.answer(1, 0, "Connection refused");
  r.answer(2, 200);
  EXPECT_EQ(r.fileBodies(), (Strings{"f=A", "f=B"}));
  EXPECT_FALSE(r.outbox->busy()) << "both wait out their pause";
  EXPECT_EQ(r.outbox->entry(a.id)->attempts, 1);
  EXPECT_EQ(r.outbox->entry(a.id)->status, 500);

  // A and B failed in the same instant; each comes due after 5 s, then 10 s, then at most 20 s.
  const double pauses[] = {5, 10, 20, 20};
  for (double pause : pauses) {
    const std::size_t before = r.web.posts.size();
    r.now += pause - 0.01;
    r.outbox->poll();
    EXPECT_EQ(r.web.posts.size(), before) << pause;
    r.now += 0.01;
    r.outbox->poll();
    ASSERT_EQ(r.web.posts.size(), before + 1) << pause;
    EXPECT_EQ(r.web.posts.back().body, "f=A");  // the oldest due goes first
    r.answer(before, 503);
    ASSERT_EQ(r.web.posts.size(), before + 2);
    EXPECT_EQ(r.web.posts.back().body, "f=B");
    r.answer(before + 1, 503);
  }
  // The holders report the first answers; retries are the outbox's to log, with why the form is
  // kept and when it goes again.
  EXPECT_EQ(r.log.front(), "upload " + a.id + " failed (status 503); kept in the outbox, next try in 10 s");
}

TEST(OutboxDelivery, TheNetworkBackSendsThePausedFormsAtOnceOldestFirst) {
  Rig r;
  r.outbox->submit("f=A");
  r.outbox->submit("f=B");
  r.answer(0, 0, "Network is unreachable");
  r.answer(1, 0, "Network is unreachable");
  r.now += 1;
  r.outbox->poll();
  ASSERT_EQ(r.web.posts.size(), 2u) << "both wait out their pause";

  r.outbox->retryNow();
  EXPECT_TRUE(r.outbox->busy());
  r.outbox->poll();
  ASSERT_EQ(r.web.posts.size(), 3u);
  EXPECT_EQ(r.web.posts.back().body, "f=A");
  r.answer(2, 200);
  ASSERT_EQ(r.web.posts.size(), 4u);
  EXPECT_EQ(r.web.posts.back().body, "f=B");
  r.answer(3, 200);
  EXPECT_EQ(r.fileBodies(), Strings{});
  // With nothing paused it changes nothing.
  r.outbox->retryNow();
  r.outbox->poll();
  EXPECT_EQ(r.web.posts.size(), 4u);
}

TEST(OutboxDelivery, ReadsTheOlderOneFormALineFileAndWritesIdentitiesFromThen) {
  // The same form twice is two runs; an identity written twice is one entry.
  Rig r("f=OLD1\nf=OLD2\n\nf=OLD1\nabc\tf=NEW\nabc\tf=NEW\n");
  const auto earlier = r.outbox->entries();
  ASSERT_EQ(earlier.size(), 4u);
  EXPECT_NE(earlier[0].id, earlier[2].id);
  EXPECT_EQ(earlier[3].id, "abc");
  for (const auto& e : earlier) EXPECT_TRUE(e.earlier && e.stored);

  r.outbox->poll();
  r.answer(0, 200);
  for (std::size_t i = 1; i < 4; ++i) r.answer(i, 500);
  // Once nothing is due, the file is written again with the forms that wait, each with the
  // identity it was read under.
  EXPECT_EQ(r.files.text(), earlier[1].id + "\tf=OLD2\n" + earlier[2].id + "\tf=OLD1\nabc\tf=NEW\n");
  // So a new process agrees.
  r.start();
  const auto again = r.outbox->entries();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].id, earlier[1].id);
  EXPECT_EQ(again[1].id, earlier[2].id);
  EXPECT_EQ(r.log.front(), "earlier upload " + earlier[0].id + " delivered (status 200)");
}

// Deliveries add a line each; the file is written again once they outnumber the forms that wait,
// so the work per delivery does not grow with the backlog.
TEST(OutboxDelivery, ADeliveryAddsALineAndTheFileIsCompactedWhenDeliveriesOutnumberTheWaiting) {
  std::string file;
  for (int i = 0; i < 200; ++i) file += fmt::format("id{:03}\tf={}\n", i, i);
  Rig r(file);
  r.outbox->poll();
  bool compacted = false;
  for (int i = 0; i < 150; ++i) {
    r.answer(static_cast<std::size_t>(i), 200);
    const std::string text = r.files.text();
    std::size_t deliveries = 0;
    for (std::size_t at = text.find("~sent "); at != std::string::npos; at = text.find("~sent ", at + 1))
      ++deliveries;
    const std::size_t waiting = r.fileBodies().size();
    ASSERT_EQ(waiting, static_cast<std::size_t>(199 - i));
    EXPECT_LT(deliveries, std::max<std::size_t>(64, waiting)) << i;
    compacted = compacted || text.size() < file.size();
  }
  EXPECT_TRUE(compacted);
  EXPECT_EQ(r.fileBodies().front(), "f=150");
}

TEST(OutboxDelivery, AnOutboxThatCannotBeWrittenIsSaidSoAndTheFormStillGoes) {
  Rig r;
  r.files.refuseWrites = true;
  OutboxReceipt a = r.outbox->submit("f=A");
  EXPECT_EQ(r.log, Strings{"upload outbox could not be written; this run is sent without a copy"});
  EXPECT_FALSE(r.outbox->entry(a.id)->stored);
  EXPECT_EQ(r.files.text(), "(none)");
  ASSERT_EQ(r.web.posts.size(), 1u);
  a.reporter.reset();
  r.answer(0, 500);
  EXPECT_EQ(
      r.log.back(),
      "upload " + a.id + " failed (status 500); not kept: the outbox could not be written, next try in 5 s");

  // Once the disk takes writes again, the next change stores it too.
  r.files.refuseWrites = false;
  const auto b = r.outbox->submit("f=B");
  EXPECT_EQ(r.fileBodies(), (Strings{"f=A", "f=B"}));
  EXPECT_TRUE(r.outbox->entry(a.id)->stored);

  // A delivery that cannot be taken out of the file says so; the form goes again next time.
  r.answer(1, 200);
  r.files.refuseWrites = true;
  r.now += 5;
  r.outbox->poll();
  r.answer(2, 200);
  EXPECT_EQ(r.log.back(),
            "upload outbox could not be rewritten; a delivered run stays in it and may be sent again");
  EXPECT_EQ(r.fileBodies(), Strings{"f=A"});
  (void)b;
}

TEST(OutboxDelivery, AnOutboxThatCannotBeReadIsLeftAsItIs) {
  Rig r;
  r.files.writeText(kFile, "x\tf=X\n");
  r.files.refuseReads = true;
  r.start();
  r.outbox->poll();
  EXPECT_EQ(r.log, Strings{"upload outbox data/Upload_Outbox.txt cannot be read; it is left as it is"});
  r.outbox->submit("f=A");
  EXPECT_EQ(r.log.back(), "upload outbox could not be written; this run is sent without a copy");
  r.files.refuseReads = false;
  EXPECT_EQ(r.files.text(), "x\tf=X\n");
  EXPECT_EQ(r.web.bodies(), Strings{"f=A"});
}

TEST(OutboxDelivery, WithoutAUsableEndpointEverythingIsKept) {
  struct Case {
    std::string url;
    Strings log;
  };
  const Case cases[] = {
      {"", {"1 earlier upload kept in the outbox (no upload endpoint set)"}},
      {"http://user:secret@forms.example.test/r?key=1",
       {"upload endpoint http://forms.example.test/r refused: not an https address (plain http is only for a "
        "loopback host); 1 earlier upload kept in the outbox"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Rig r("e\tf=E\n", c.url);
    EXPECT_FALSE(r.outbox->blocked().empty());
    r.outbox->submit("f=A");
    r.outbox->poll();
    r.now += 1000;
    r.outbox->poll();
    EXPECT_TRUE(r.web.posts.empty());
    EXPECT_FALSE(r.outbox->busy());
    EXPECT_EQ(r.fileBodies(), (Strings{"f=E", "f=A"}));
    EXPECT_EQ(r.log, c.log);
  }
}

TEST(OutboxDelivery, TheOutboxLogsTheAnswersNoHolderReports) {
  Rig r("e\tf=E\n");
  OutboxReceipt a = r.outbox->submit("f=A");
  r.answer(0, 200);  // the earlier form went first
  EXPECT_EQ(r.log, Strings{"earlier upload e delivered (status 200)"});
  r.answer(1, 500);  // A's holder reports this one
  EXPECT_EQ(r.log.size(), 1u);
  r.now += 5;
  r.outbox->poll();
  r.answer(2, 0, "Operation timed out");  // a retry is the outbox's to report
  EXPECT_EQ(r.log.back(),
            "upload " + a.id + " failed (Operation timed out); kept in the outbox, next try in 10 s");

  const std::string b = r.outbox->submit("f=B").id;  // receipt dropped at once
  r.answer(3, 200);
  EXPECT_EQ(r.log.back(), "upload " + b + " delivered (status 200)");

  OutboxReceipt c = r.outbox->submit("f=C");
  r.outbox->reportAll();
  r.answer(4, 200);
  EXPECT_EQ(r.log.back(), "upload " + c.id + " delivered (status 200)");
}

TEST(UploadEndpoint, HttpsEverywhereAndPlainHttpOnlyOnLoopback) {
  const char* accepted[] = {"https://forms.example.test/r", "HTTPS://forms.example.test",
                            "http://127.0.0.1:8080/form",   "http://127.255.3.4/",
                            "http://localhost/form",        "http://LOCALHOST:99",
                            "http://[::1]:8080/form",       "http://user:pw@127.0.0.1/form"};
  for (const char* url : accepted) EXPECT_EQ(uploadEndpointProblem(url), "") << url;
  const char* refused[] = {"http://forms.example.test/r",
                           "http://127.0.0.1.example.test/",
                           "http://127.1/",
                           "http://128.0.0.1/",
                           "http://[::2]/",
                           "http://localhost@evil.test/",
                           "ftp://127.0.0.1/",
                           "forms.example.test/r",
                           "http://"};
  for (const char* url : refused) EXPECT_NE(uploadEndpointProblem(url), "") << url;
  EXPECT_EQ(uploadEndpointProblem(""), "no upload endpoint set");
}

TEST(UploadEndpoint, ShownWithoutCredentialsQueryOrFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pa%40ss@forms.example.test:8443/a/r?key=secret#top",
       "https://forms.example.test:8443/a/r"},
      {"https://forms.example.test?token=1", "https://forms.example.test"},
      {"http://[::1]:80/form", "http://[::1]:80/form"},
      {"user:secret@forms.example.test", "(not a web address)"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(shownUrl(url), shown) << url;
}

TEST(UploadEndpoint, TheRunsIdentityJoinsTheQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://f.example.test/api/runs", "https://f.example.test/api/runs?run=ab-1"},
      {"https://f.example.test/r?form=7", "https://f.example.test/r?form=7&run=ab-1"},
      {"https://f.example.test/r#top", "https://f.example.test/r?run=ab-1#top"},
  };
  for (const auto& [url, address] : cases) EXPECT_EQ(runAddress(url, "ab-1"), address) << url;
  EXPECT_EQ(runAddress("https://f.example.test/r", "a b&c"), "https://f.example.test/r?run=a%20b%26c");
}

}  // namespace
}  // namespace trainer

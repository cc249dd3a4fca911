#include <gtest/gtest.h>

#include "app/Summary.h"
#include "support/TestHost.h"

namespace trainer::app {
namespace {

// A host over in-memory files holding `outbox` as its outbox file, posting through `web`.
std::unique_ptr<testing::TestHost> hostWith(testing::FakeWebClient*& web, const std::string& url,
                                            const std::string& outbox = "") {
  auto files = std::make_unique<MemoryFileSystem>("data/");
  files->appendText("data/Saved_Information_TamwickModule.csv", "Initials,Score\nXY,40\nABC,85\n");
  if (!outbox.empty()) files->writeText("data/Upload_Outbox.txt", outbox);
  auto client = std::make_unique<testing::FakeWebClient>();
  web = client.get();
  Services services;
  services.files = std::move(files);
  services.web = std::move(client);
  Settings settings;
  settings.uploadUrl = url;
  return std::make_unique<testing::TestHost>(72, std::move(services), std::move(settings));
}

TEST(Summary, ReadsTheRunBackFromStoreFilesLogAndOutbox) {
  testing::FakeWebClient* web = nullptr;
  auto t = hostWith(web, "https://user:secret@form.example/response?key=abc",
                    "old\tentry.381855013=R%C3%9CN%201&entry.585001410=5\n");
  const UploadNotes notes(t->host.log());
  PrefStore& p = t->host.prefs();
  p.setString("TamwickInitials", "ABC");
  p.setInt("TamwickScore", 85);
  p.setInt("TamwickTimeMin", 3);
  p.setInt("TamwickTimeSec", 7);
  p.setInt("ScoreUploaded", 1);
  const std::string id = t->host.outbox().submit("entry.381855013=ABC&entry.585001410=85").id;
  ASSERT_EQ(web->posts.size(), 1u);  // the earlier form goes first
  web->posts[0].request->finish(200, "");
  t->frame();
  ASSERT_EQ(web->posts.size(), 2u);
  web->posts[1].request->finish(200, "");
  t->frame();
  t->host.log().write("upload attempted");

  EXPECT_EQ(formatSummary(summarizeRestaurantRun(t->host, notes)),
            "Summary\n"
            "  initials: ABC\n"
            "  score:    85\n"
            "  time:     03:07\n"
            "  results:  data/Saved_Information_TamwickModule.csv (2 runs, the last \"ABC,85\")\n"
            "  endpoint: https://form.example/response\n"
            "  upload:   run " +
                id +
                " delivered (status 200); \"upload attempted\" logged\n"
                "  earlier:  run old of RÜN 1 delivered (status 200)\n");
}

TEST(Summary, TellsWhatBecameOfThisRunsForm) {
  struct Case {
    std::string url;
    int submitted;  // 0: no form; else its request's end: 1 pending, 2 transport error, 3 status 500
    int uploadedKey;
    std::string endpoint;
    std::string upload;  // after the run's identity, when a form was submitted
  };
  const std::string refused = "not an https address (plain http is only for a loopback host)";
  const Case cases[] = {
      {"", 0, 0, "(none set)", "not attempted (ScoreUploaded is not 1)"},
      {"https://f.example/r", 0, 1, "https://f.example/r", "nothing sent by this run (ScoreUploaded is 1)"},
      {"https://f.example/r", 1, 1, "https://f.example/r", "still in flight; kept in the outbox"},
      {"https://f.example/r", 2, 1, "https://f.example/r", "failed (Connection refused); kept in the outbox"},
      {"https://f.example/r", 3, 1, "https://f.example/r", "failed (status 500); kept in the outbox"},
      {"", 1, 1, "(none set)", "failed (no upload endpoint set); kept in the outbox"},
      {"http://f.example/r?k=1", 1, 1, "http://f.example/r (refused: " + refused + ")",
       "failed (upload endpoint refused: " + refused + "); kept in the outbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upload);
    testing::FakeWebClient* web = nullptr;
    auto t = hostWith(web, c.url);
    const UploadNotes notes(t->host.log());
    t->host.prefs().setInt("ScoreUploaded", c.uploadedKey);
    std::string id;
    if (c.submitted) {
      id = t->host.outbox().submit("entry.381855013=ABC").id;
      if (c.submitted == 2) web->posts.at(0).request->finish(0, "Connection refused");
      if (c.submitted == 3) web->posts.at(0).request->finish(500, "");
      t->frame();
    }
    const RunSummary s = summarizeRestaurantRun(t->host, notes);
    EXPECT_EQ(s.endpoint, c.endpoint);
    EXPECT_EQ(s.upload, c.submitted ? "run " + id + " " + c.upload : c.upload);
    EXPECT_TRUE(s.earlier.empty());
    EXPECT_EQ(s.time, "00:00");
  }
}

}  // namespace
}  // namespace trainer::app

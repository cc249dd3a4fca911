#include <gtest/gtest.h>

#include "app/Summary.h"
#include "support/TestHost.h"

namespace trainer::app {
namespace {

TEST(Summary, ReadsTheRunBackFromStoreFilesAndLog) {
  auto files = std::make_unique<MemoryFileSystem>("data/");
  files->appendText("data/Saved_Information_TamwickModule.csv", "Initials,Score\nXY,40\nABC,85\n");
  Services services;
  services.files = std::move(files);
  testing::TestHost t(72, std::move(services));
  PrefStore& p = t.host.prefs();
  p.setString("TamwickInitials", "ABC");
  p.setInt("TamwickScore", 85);
  p.setInt("TamwickTimeMin", 3);
  p.setInt("TamwickTimeSec", 7);
  p.setInt("ScoreUploaded", 1);
  RecordingWebClient web(std::make_unique<testing::FakeWebClient>());
  web.postForm("https://form.example/response", "a=1")->finish(200, "");
  const UploadNotes notes(t.host.log());
  t.host.log().write("upload attempted");

  EXPECT_EQ(formatSummary(summarizeRestaurantRun(t.host, &web, notes)),
            "Summary\n"
            "  initials: ABC\n"
            "  score:    85\n"
            "  time:     03:07\n"
            "  results:  data/Saved_Information_TamwickModule.csv (2 runs, the last \"ABC,85\")\n"
            "  upload:   posted to https://form.example/response: HTTP 200; \"upload attempted\" logged\n");
}

TEST(Summary, TellsWhatBecameOfTheUpload) {
  struct Case {
    int posted;  // 0: no request; else the request's end: 1 pending, 2 transport error, 3 status 404
    int uploadedKey;
    const char* upload;
  };
  const Case cases[] = {
      {0, 0, "not attempted (ScoreUploaded is not 1)"},
      {0, 1, "nothing posted by this run (ScoreUploaded is 1)"},
      {1, 1, "posted to u: still in flight when the run ended"},
      {2, 1, "posted to u: failed: no upload endpoint set"},
      {3, 1, "posted to u: refused with HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upload);
    testing::TestHost t;
    const UploadNotes notes(t.host.log());
    t.host.prefs().setInt("ScoreUploaded", c.uploadedKey);
    RecordingWebClient web(std::make_unique<testing::FakeWebClient>());
    if (c.posted) {
      auto request = web.postForm("u", "");
      if (c.posted == 2) request->finish(0, "no upload endpoint set");
      if (c.posted == 3) request->finish(404, "");
    }
    const RunSummary s = summarizeRestaurantRun(t.host, &web, notes);
    EXPECT_EQ(s.upload, c.upload);
    EXPECT_EQ(s.resultsNote, "not written");
    EXPECT_EQ(s.time, "00:00");
  }
}

TEST(Summary, PrefersTheUploadersOwnOutcome) {
  // No endpoint: the uploader never reaches the web client, and says so in the log.
  testing::TestHost t;
  t.host.prefs().setInt("ScoreUploaded", 1);
  RecordingWebClient web(std::make_unique<testing::FakeWebClient>());
  web.postForm("u", "earlier=1")->finish(200, "");  // an earlier run's form from the outbox
  const UploadNotes notes(t.host.log());
  t.host.log().write("upload failed (status 500); kept in the outbox");
  t.host.log().write("upload failed (no upload endpoint set); kept in the outbox");
  t.host.log().write("upload attempted");
  EXPECT_EQ(summarizeRestaurantRun(t.host, &web, notes).upload,
            "upload failed (no upload endpoint set); kept in the outbox; \"upload attempted\" logged");
}

}  // namespace
}  // namespace trainer::app

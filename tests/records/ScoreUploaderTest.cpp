/*
 * Tests the score upload from stored run to delivery against a fake web client. A run kept in
 * preferences becomes one encoded form, which is written to an outbox file and posted as soon as
 * the uploader's scene is entered; the test then answers through finish(), and a following frame
 * handles the answer. A delivered form leaves the outbox, while a failed one waits there for the
 * next start. That start is played by a second host on the same folder, so the two share what is
 * on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/BundledTypes.h"
#include "native/DiskFileSystem.h"
#include "platform/OutboxDelivery.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"
#include "records/Pref_Annihilator.h"
#include "records/RecordsTestSupport.h"
#include "records/ScoreUploader.h"

namespace trainer {
namespace {

using testing::DiskHost;
using testing::readFile;

const std::string kUrl = "https://forms.example.test/response";
const std::string kOutbox = "Upload_Outbox.txt";

// The order matters: expectedBody pairs these by index with its values, namely initials, score,
// time, question 1, "1A", questions 2 to 19 and the bonus, 24 in all.
const std::vector<std::string> kFormKeys{
    "entry.381855013",  "entry.585001410",  "entry.933474716",  "entry.1928258914", "entry.56596333",
    "entry.2126156178", "entry.927424120",  "entry.1760983292", "entry.769529876",  "entry.1750165905",
    "entry.1331078344", "entry.430829993",  "entry.1808535847", "entry.529999547",  "entry.734391711",
    "entry.476151559",  "entry.977595962",  "entry.1025523853", "entry.260836857",  "entry.1931507880",
    "entry.1988225426", "entry.1935543539", "entry.313177481",  "entry.1033054797"};

// A finished run: 0 points in 0:05, question 7 never reached, "1A" left over from before.
void storeRun(PrefStore& p, const std::string& initials = "A B&C") {
  // The default initials hold a blank and an ampersand, which would break the form's structure if
  // they were sent without encoding.
  p.setString(keys::TamwickInitials, initials);
  p.setInt(keys::TamwickScore, 0);
  p.setInt(keys::TamwickTimeSec, 5);
  p.setInt(keys::TamwickTimeMin, 0);
  // Fills every question first; the lines below then replace or delete single ones, so they have
  // to come after this loop.
  for (auto key : keys::UploadedQuestions) p.setString(key, "Q" + std::string(key));
  p.setString("1", "Greet, Correct");
  p.setString("1A", "Menu [C], Water [I], 1/2");
  p.deleteKey("7");
  p.setString(keys::BonusQuestion, "Correct");
  // Clears the guard, since a value of 1 would stop the upload.
  p.setInt(keys::ScoreUploaded, 0);
}

// The values are encoded by hand here, so the uploader's encoding is checked against fixed text
// and not against itself. Initials passed in must already be encoded.
std::string expectedBody(const std::string& encodedInitials = "A%20B%26C") {
  std::vector<std::string> values{encodedInitials, "0", "00%3A05", "Greet%2C%20Correct",
                                  "Menu%20%5BC%5D%2C%20Water%20%5BI%5D%2C%201%2F2"};
  // The deleted question 7 keeps its place with an empty value, so its key is still sent.
  for (int q = 2; q <= 19; ++q) values.push_back(q == 7 ? "" : "Q" + std::to_string(q));
  values.push_back("Correct");
  std::string body;
  for (std::size_t i = 0; i < kFormKeys.size(); ++i) body += (i ? "&" : "") + kFormKeys[i] + "=" + values[i];
  return body;
}

// Creating the component is enough to send: callers find the post recorded without stepping a
// frame.
void enterUploadScene(DiskHost& d) {
  d.t.scene([](Host& h) { h.createObject("Uploader").addComponent<ScoreUploader>(); });
}

// The forms the outbox file holds, oldest first.
std::vector<std::string> outboxLines(DiskHost& d) {
  std::vector<std::string> bodies;
  // An outbox that cannot be read gives an empty list, so a missing file and an empty one look
  // alike to the tests.
  if (auto read = d.t.host.files().readLines(d.file(kOutbox)))
    for (auto& l : parseOutbox(*read)) bodies.push_back(l.body);
  return bodies;
}

// A second process on the same data directory.
struct NextStart {
  // Points into the client owned by t's services, so it is valid only as long as t is.
  testing::FakeWebClient* web = nullptr;
  std::unique_ptr<testing::TestHost> t;
  // With autoStatus 200 the tests get their answers without calling finish(); with 0 they give
  // each answer themselves.
  NextStart(DiskHost& d, long autoStatus) {
    Services s;
    s.files = std::make_unique<DiskFileSystem>(d.dir.path());
    auto client = std::make_unique<testing::FakeWebClient>();
    client->autoStatus = autoStatus;
    web = client.get();
    s.web = std::move(client);
    Settings settings;
    settings.dataDir = d.dir.path();
    settings.uploadUrl = kUrl;
    t = std::make_unique<testing::TestHost>(72.0, std::move(s), std::move(settings));
  }
};

TEST(ScoreUpload, SendsTheRunAsOneEncodedFormAndEmptiesTheOutboxOnSuccess) {
  DiskHost d(kUrl);
  storeRun(d.t.host.prefs());
  enterUploadScene(d);
  ASSERT_EQ(d.web->posts.size(), 1u);
  // The endpoint, with the run's identity so a re-sent form is kept once.
  EXPECT_TRUE(d.web->posts[0].url.starts_with(kUrl + "?run=")) << d.web->posts[0].url;
  EXPECT_EQ(d.web->posts[0].body, expectedBody());
  EXPECT_EQ(d.t.host.prefs().getInt(keys::ScoreUploaded), 1);  // set at once, before any answer
  EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody()});
  EXPECT_EQ(d.t.logLines(), std::vector<std::string>{"A B&C 0"});
  EXPECT_EQ(d.t.get<ScoreUploader>("Uploader").TamwickTime, "00:05");

  // Without an answer the outcome line must not appear, however many frames go by.
  d.t.frame(3);
  EXPECT_FALSE(d.t.logged("upload attempted"));  // still waiting
  d.web->posts[0].request->finish(204, "");
  d.t.frame();
  std::vector<std::string> expected{"A B&C 0", "upload delivered (status 204)", "upload attempted"};
  EXPECT_EQ(d.t.logLines(), expected);
  // Delivering the last form removes the file itself and does not leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(d.file(kOutbox)));
}

TEST(ScoreUpload, OnlyAGuardOfExactlyOneStopsTheSend) {
  for (int guard : {1, 2, -1, 0}) {
    DiskHost d(kUrl);
    d.web->autoStatus = 200;
    storeRun(d.t.host.prefs());
    // Has to follow storeRun, which sets the guard back to 0.
    d.t.host.prefs().setInt(keys::ScoreUploaded, guard);
    enterUploadScene(d);
    d.t.frame(2);
    if (guard == 1) {
      EXPECT_TRUE(d.web->posts.empty());
      // Not even the line with initials and score is logged, so the guard acts before anything
      // else is reported.
      EXPECT_TRUE(d.t.logLines().empty());
    } else {
      EXPECT_EQ(d.web->posts.size(), 1u) << guard;
      EXPECT_EQ(d.t.logLines().back(), "upload attempted") << guard;
    }
  }
}

// A failed send stays in the outbox, survives a store wipe, and goes out once at the next start,
// whatever scene that start shows.
TEST(ScoreUpload, FailedSendIsDeliveredOnceAtTheNextStart) {
  struct Failure {
    long status;
    std::string error;
    std::string logged;
  };
  // Two kinds of failure: no answer at all, where the log quotes the error text, and an answer
  // with a failing status, where it quotes the number.
  for (const Failure& f : {Failure{0, "Couldn't connect to server",
                                   "upload failed (Couldn't connect to server); kept in the outbox"},
                           Failure{500, "", "upload failed (status 500); kept in the outbox"}}) {
    DiskHost d(kUrl);
    storeRun(d.t.host.prefs());
    enterUploadScene(d);
    d.web->posts[0].request->finish(f.status, f.error);
    d.t.frame(2);
    EXPECT_EQ(d.t.logLines().back(), "upload attempted");
    EXPECT_EQ(d.t.logLines()[d.t.logLines().size() - 2], f.logged);
    // The guard stays at 1 after a failure, so a retry has to come from the outbox and not from a
    // second visit to the scene.
    EXPECT_EQ(d.t.host.prefs().getInt(keys::ScoreUploaded), 1);
    EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody()});
    // Wipes the stored run, so the body posted at the next start can only come from the outbox
    // file.
    d.t.scene([](Host& h) { h.createObject("Wipe").addComponent<Pref_Annihilator>(); });
    d.t.frame();

    NextStart next(d, 200);
    next.t->scene([](Host& h) { h.createObject("Elsewhere"); });
    next.t->frame();
    ASSERT_EQ(next.web->posts.size(), 1u);
    EXPECT_EQ(next.web->posts[0].body, expectedBody());
    next.t->frame();
    ASSERT_EQ(next.t->logLines().size(), 1u);
    // The text between the two checked ends identifies the run and is not fixed, so only the start
    // and the end are compared.
    EXPECT_TRUE(next.t->logLines()[0].starts_with("earlier upload ")) << next.t->logLines()[0];
    EXPECT_TRUE(next.t->logLines()[0].ends_with(" delivered (status 200)")) << next.t->logLines()[0];
    EXPECT_FALSE(std::filesystem::exists(d.file(kOutbox)));
    // 600 frames at 72 per second are a little over eight seconds, in which the delivered form
    // must not be posted again.
    next.t->frame(600);
    EXPECT_EQ(next.web->posts.size(), 1u);
  }
}

// The delivery belongs to the host: leaving the scene ends the uploader's routine, not the request.
TEST(ScoreUpload, LeavingTheSceneNoLongerCutsTheDeliveryShort) {
  DiskHost d(kUrl);
  storeRun(d.t.host.prefs(), "OLD");
  enterUploadScene(d);
  d.t.frame();
  d.t.scene([](Host& h) { h.createObject("Elsewhere"); });
  // The request stays open for 100 frames after the uploader is gone, and is answered only then.
  d.t.frame(100);
  d.web->posts[0].request->finish(200, "");
  d.t.frame();
  EXPECT_FALSE(d.t.logged("upload attempted"));  // the routine went with its scene
  ASSERT_EQ(d.t.logLines().size(), 2u);
  EXPECT_TRUE(d.t.logLines()[1].ends_with(" delivered (status 200)")) << d.t.logLines()[1];
  EXPECT_FALSE(std::filesystem::exists(d.file(kOutbox)));

  // The next run sends its own form only.
  storeRun(d.t.host.prefs(), "NEW");
  d.t.clearLog();
  enterUploadScene(d);
  // The fake client keeps earlier posts, so the new form is the second entry.
  ASSERT_EQ(d.web->posts.size(), 2u);
  EXPECT_EQ(d.web->posts[1].body, expectedBody("NEW"));
  d.web->posts[1].request->finish(200, "");
  d.t.frame();
  std::vector<std::string> expected{"NEW 0", "upload delivered (status 200)", "upload attempted"};
  EXPECT_EQ(d.t.logLines(), expected);
}

// The uploader's outcome line waits for its own form, which queues behind an earlier one.
TEST(ScoreUpload, TheRunsOwnAnswerIsReportedBehindAnEarlierForm) {
  DiskHost d(kUrl);
  storeRun(d.t.host.prefs(), "OLD");
  enterUploadScene(d);
  // A failing status leaves the "OLD" form in the outbox, which puts it ahead of the next start's
  // own run.
  d.web->posts[0].request->finish(503, "");
  d.t.frame(2);
  NextStart next(d, 0);
  storeRun(next.t->host.prefs(), "NEW");
  next.t->scene([](Host& h) { h.createObject("Uploader").addComponent<ScoreUploader>(); });
  ASSERT_EQ(next.web->posts.size(), 1u);  // the earlier form goes first
  EXPECT_EQ(next.web->posts[0].body, expectedBody("OLD"));
  next.t->frame(3);
  EXPECT_FALSE(next.t->logged("upload attempted"));
  next.web->posts[0].request->finish(200, "");
  next.t->frame();
  // Forms go out one at a time: the second post appears only after the first has been answered.
  ASSERT_EQ(next.web->posts.size(), 2u);
  next.web->posts[1].request->finish(500, "");
  next.t->frame();
  const auto& lines = next.t->logLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "NEW 0");
  EXPECT_TRUE(lines[1].starts_with("earlier upload ") && lines[1].ends_with(" delivered (status 200)"));
  EXPECT_EQ(lines[2], "upload failed (status 500); kept in the outbox");
  EXPECT_EQ(lines[3], "upload attempted");
  // Read through the first host, but both share the folder. The delivered "OLD" form is gone and
  // the failed "NEW" one remains.
  EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody("NEW")});
}

// Files that refuse every write, as a full disk does.
class FullDisk : public MemoryFileSystem {
 public:
  bool writeText(const std::string&, const std::string&) override { return false; }
  bool appendText(const std::string&, const std::string&) override { return false; }
};

// Losing the copy must not stop the sending, and the failure line must then say that the run is
// not kept. DiskHost cannot be used here because it always brings its own disk file system.
TEST(ScoreUpload, AnOutboxThatCannotBeWrittenIsNotSaidToKeepTheRun) {
  Services services;
  services.files = std::make_unique<FullDisk>();
  auto web = std::make_unique<testing::FakeWebClient>();
  testing::FakeWebClient* posts = web.get();
  services.web = std::move(web);
  Settings settings;
  settings.uploadUrl = kUrl;
  testing::TestHost t(72.0, std::move(services), std::move(settings));
  storeRun(t.host.prefs());
  t.scene([](Host& h) { h.createObject("Uploader").addComponent<ScoreUploader>(); });
  ASSERT_EQ(posts->posts.size(), 1u);  // sent all the same
  posts->posts[0].request->finish(500, "");
  t.frame();
  const std::vector<std::string> expected{
      "A B&C 0", "upload outbox could not be written; this run is sent without a copy",
      "upload failed (status 500); not kept: the outbox could not be written", "upload attempted"};
  EXPECT_EQ(t.logLines(), expected);
}

// A missing endpoint is reported like a failed send: the form stays in the outbox, the outcome
// line still comes, and the guard is set to 1 all the same.
TEST(ScoreUpload, WithoutAnEndpointNothingIsSentAndTheFormIsKept) {
  DiskHost d;  // no upload endpoint set
  storeRun(d.t.host.prefs());
  enterUploadScene(d);
  d.t.frame();
  EXPECT_TRUE(d.web->posts.empty());
  std::vector<std::string> expected{"A B&C 0", "upload failed (no upload endpoint set); kept in the outbox",
                                    "upload attempted"};
  EXPECT_EQ(d.t.logLines(), expected);
  EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody()});
  EXPECT_EQ(d.t.host.prefs().getInt(keys::ScoreUploaded), 1);
}

TEST(ScoreUpload, Registered) {
  const TypeInfo* info = content::bundledTypes().find("ScoreUploader");
  ASSERT_NE(info, nullptr);
  // A sample of the bound fields, looked up by their text names: the run's identity and time, both
  // parts of question 1, the last question and the bonus.
  for (const char* f : {"Initials", "Score", "TamwickTime", "one", "oneA", "nineteen", "bonusPoint"})
    EXPECT_NE(info->field(f), nullptr) << f;
}

}  // namespace
}  // namespace trainer

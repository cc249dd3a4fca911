#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

const std::vector<std::string> kFormKeys{
    "entry.381855013",  "entry.585001410",  "entry.933474716",  "entry.1928258914", "entry.56596333",
    "entry.2126156178", "entry.927424120",  "entry.1760983292", "entry.769529876",  "entry.1750165905",
    "entry.1331078344", "entry.430829993",  "entry.1808535847", "entry.529999547",  "entry.734391711",
    "entry.476151559",  "entry.977595962",  "entry.1025523853", "entry.260836857",  "entry.1931507880",
    "entry.1988225426", "entry.1935543539", "entry.313177481",  "entry.1033054797"};

// A finished run: 0 points in 0:05, question 7 never reached, "1A" left over from before.
void storeRun(PrefStore& p, const std::string& initials = "A B&C") {
  p.setString(keys::TamwickInitials, initials);
  p.setInt(keys::TamwickScore, 0);
  p.setInt(keys::TamwickTimeSec, 5);
  p.setInt(keys::TamwickTimeMin, 0);
  for (auto key : keys::UploadedQuestions) p.setString(key, "Q" + std::string(key));
  p.setString("1", "Greet, Correct");
  p.setString("1A", "Menu [C], Water [I], 1/2");
  p.deleteKey("7");
  p.setString(keys::BonusQuestion, "Correct");
  p.setInt(keys::ScoreUploaded, 0);
}

std::string expectedBody(const std::string& encodedInitials = "A%20B%26C") {
  std::vector<std::string> values{encodedInitials, "0", "00%3A05", "Greet%2C%20Correct",
                                  "Menu%20%5BC%5D%2C%20Water%20%5BI%5D%2C%201%2F2"};
  for (int q = 2; q <= 19; ++q) values.push_back(q == 7 ? "" : "Q" + std::to_string(q));
  values.push_back("Correct");
  std::string body;
  for (std::size_t i = 0; i < kFormKeys.size(); ++i) body += (i ? "&" : "") + kFormKeys[i] + "=" + values[i];
  return body;
}

void enterUploadScene(DiskHost& d) {
  d.t.scene([](Host& h) { h.createObject("Uploader").addComponent<ScoreUploader>(); });
}

std::vector<std::string> outboxLines(DiskHost& d) {
  std::vector<std::string> lines;
  if (auto read = d.t.host.files().readLines(d.file(kOutbox)))
    for (auto& l : *read) lines.push_back(l);
  return lines;
}

TEST(ScoreUpload, SendsTheRunAsOneEncodedFormAndEmptiesTheOutboxOnSuccess) {
  DiskHost d(kUrl);
  storeRun(d.t.host.prefs());
  enterUploadScene(d);
  ASSERT_EQ(d.web->posts.size(), 1u);
  EXPECT_EQ(d.web->posts[0].url, kUrl);
  EXPECT_EQ(d.web->posts[0].body, expectedBody());
  EXPECT_EQ(d.t.host.prefs().getInt(keys::ScoreUploaded), 1);  // set at once, before any answer
  EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody()});
  EXPECT_EQ(d.t.logLines(), std::vector<std::string>{"A B&C 0"});
  EXPECT_EQ(d.t.get<ScoreUploader>("Uploader").TamwickTime, "00:05");

  d.t.frame(3);
  EXPECT_FALSE(d.t.logged("upload attempted"));  // still waiting
  d.web->posts[0].request->finish(204, "");
  d.t.frame();
  std::vector<std::string> expected{"A B&C 0", "upload delivered (status 204)", "upload attempted"};
  EXPECT_EQ(d.t.logLines(), expected);
  EXPECT_FALSE(std::filesystem::exists(d.file(kOutbox)));
}

TEST(ScoreUpload, OnlyAGuardOfExactlyOneStopsTheSend) {
  for (int guard : {1, 2, -1, 0}) {
    DiskHost d(kUrl);
    d.web->autoStatus = 200;
    storeRun(d.t.host.prefs());
    d.t.host.prefs().setInt(keys::ScoreUploaded, guard);
    enterUploadScene(d);
    d.t.frame(2);
    if (guard == 1) {
      EXPECT_TRUE(d.web->posts.empty());
      EXPECT_TRUE(d.t.logLines().empty());
    } else {
      EXPECT_EQ(d.web->posts.size(), 1u) << guard;
      EXPECT_EQ(d.t.logLines().back(), "upload attempted") << guard;
    }
  }
}

// A failed send stays in the outbox, survives a store wipe, and goes out once on the next start.
TEST(ScoreUpload, FailedSendIsDeliveredOnTheNextStartThenNeverAgain) {
  struct Failure {
    long status;
    std::string error;
    std::string logged;
  };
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
    EXPECT_EQ(d.t.host.prefs().getInt(keys::ScoreUploaded), 1);
    EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody()});

    d.t.scene([](Host& h) { h.createObject("Wipe").addComponent<Pref_Annihilator>(); });
    d.t.frame();
    d.t.host.prefs().setInt(keys::ScoreUploaded, 1);
    d.t.clearLog();
    d.web->autoStatus = 200;
    enterUploadScene(d);
    d.t.frame(2);
    ASSERT_EQ(d.web->posts.size(), 2u);
    EXPECT_EQ(d.web->posts[1].body, expectedBody());
    EXPECT_EQ(d.t.logLines(), std::vector<std::string>{"earlier upload delivered (status 200)"});
    EXPECT_FALSE(std::filesystem::exists(d.file(kOutbox)));

    enterUploadScene(d);
    d.t.frame(2);
    EXPECT_EQ(d.web->posts.size(), 2u);
  }
}

TEST(ScoreUpload, EarlierFormsGoFirstOneAtATime) {
  DiskHost d(kUrl);
  storeRun(d.t.host.prefs(), "OLD");
  enterUploadScene(d);
  d.t.frame();
  // The scene is left before the answer: no log line, and the form stays stored.
  d.t.scene([](Host& h) { h.createObject("Elsewhere"); });
  d.web->posts[0].request->finish(200, "");
  d.t.frame();
  EXPECT_FALSE(d.t.logged("upload attempted"));
  EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody("OLD")});

  storeRun(d.t.host.prefs(), "NEW");
  d.t.clearLog();
  enterUploadScene(d);
  ASSERT_EQ(d.web->posts.size(), 2u);
  EXPECT_EQ(d.web->posts[1].body, expectedBody("OLD"));
  EXPECT_EQ(outboxLines(d), (std::vector<std::string>{expectedBody("OLD"), expectedBody("NEW")}));
  d.t.frame(3);
  EXPECT_EQ(d.web->posts.size(), 2u);  // the current run waits for the earlier answer
  d.web->posts[1].request->finish(200, "");
  d.t.frame();
  ASSERT_EQ(d.web->posts.size(), 3u);
  EXPECT_EQ(d.web->posts[2].body, expectedBody("NEW"));
  EXPECT_EQ(outboxLines(d), std::vector<std::string>{expectedBody("NEW")});
  d.web->posts[2].request->finish(200, "");
  d.t.frame();
  std::vector<std::string> expected{"NEW 0", "earlier upload delivered (status 200)",
                                    "upload delivered (status 200)", "upload attempted"};
  EXPECT_EQ(d.t.logLines(), expected);
  EXPECT_FALSE(std::filesystem::exists(d.file(kOutbox)));
}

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
  const TypeInfo* info = TypeRegistry::global().find("ScoreUploader");
  ASSERT_NE(info, nullptr);
  for (const char* f : {"Initials", "Score", "TamwickTime", "one", "oneA", "nineteen", "bonusPoint"})
    EXPECT_NE(info->field(f), nullptr) << f;
}

}  // namespace
}  // namespace trainer

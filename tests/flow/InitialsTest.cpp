/*
 * Plays through entering initials: the fixture builds a canvas of letter keys, delete and submit
 * buttons wired to shared labels, and the tests click objects by path. Results are read back from
 * label texts, button states, log lines, the preference store and the name of the active scene. A
 * test calls open() before anything else, because the canvas does not exist until the scene
 * starts. Submitting needs enough characters and a finished background load, so the tests hold one
 * of the two back to see the other take effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flow/Backspace.h"
#include "flow/KeyboardScript.h"
#include "flow/SceneList.h"
#include "flow/SubmitButton.h"
#include "platform/Button.h"
#include "platform/PanelGroup.h"
#include "platform/TextLabel.h"
#include "records/Keys.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

// Counts string writes, so a repeated write of the same value still shows.
class CountingPrefStore : public MemoryPrefStore {
 public:
  void setString(std::string_view key, std::string_view value) override {
    ++stringWrites;
    MemoryPrefStore::setString(key, value);
  }
  int stringWrites = 0;
};

// The raw pointer is taken before the move, which leaves `prefs` null. The Services own the store,
// so the pointer is good only as long as whoever takes them over keeps it.
Services countingServices(CountingPrefStore*& store) {
  Services s;
  auto prefs = std::make_unique<CountingPrefStore>();
  store = prefs.get();
  s.prefs = std::move(prefs);
  return s;
}

// The initials scene at build index 0; the scene it loads in the background at index 1.
class InitialsTest : public ::testing::Test {
 protected:
  InitialsTest() : t(72.0, countingServices(store)) {}

  void open(double nextLoadTime = 0.5) {
    t.host.loader().setScenes({
        testing::sceneEntry(0, "Initials", [this](Host& h) { buildInitials(h); }),
        testing::sceneEntry(
            1, "Next",
            [this](Host& h) {
              // Counts builds, so a second change to the same scene shows even though the active
              // scene's name would not differ.
              ++nextBuilds;
              h.createObject("Next");
            },
            nextLoadTime),
    });
    ASSERT_TRUE(t.host.startScene(0));
  }

  // The display, loading label and indicator come first because the scripts further down are wired
  // to them.
  void buildInitials(Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    auto& display = canvas.createChild("Display").addComponent<TextLabel>();
    auto& loading = canvas.createChild("Loading").addComponent<TextLabel>();
    auto& indicator = canvas.createChild("Indicator").addComponent<Button>();
    SceneObject& keys = canvas.createChild("Keys");
    auto& group = keys.addComponent<PanelGroup>();
    // One lower-case key: the stored initials keep their case.
    for (std::string label : {"A", "b", "C", "D"}) {
      SceneObject& key = keys.createChild(label);
      auto& button = key.addComponent<Button>();
      key.createChild("Label").addComponent<TextLabel>().text = label;
      auto& script = key.addComponent<KeyboardScript>();
      script.Initials = display;
      script.button = button;
    }
    SceneObject& del = canvas.createChild("Delete");
    auto& backspace = del.addComponent<Backspace>();
    backspace.Initials = display;
    backspace.button = del.addComponent<Button>();
    SceneObject& sphere = h.createObject("WhiteSphere");
    SceneObject& submit = canvas.createChild("Submit");
    auto& s = submit.addComponent<SubmitButton>();
    s.Initials = display;
    s.Loading = loading;
    s.button = submit.addComponent<Button>();
    s.loadingButton = indicator;
    s.Keys = group;
    // The build index of "Next" in the list set by open().
    s.sceneToLoad = 1;
    s.whiteSphere = sphere;
  }

  // Each character is the name of a key object, so just A, b, C and D can be typed, in that case.
  // A refused click fails the test, but the assertion returns from this helper alone and the test
  // body runs on.
  void type(const std::string& keys) {
    for (char c : keys) ASSERT_TRUE(t.click("Canvas/Keys/" + std::string(1, c))) << c;
  }
  std::string display() { return t.get<TextLabel>("Canvas/Display").text; }
  void waitUntilReady() {
    ASSERT_TRUE(t.runUntil([&] { return t.get<TextLabel>("Canvas/Loading").text == "Ready"; }));
  }
  // Compares whole log lines, so a line for "AbC" does not count for "Ab".
  long initialsLines(const std::string& text) {
    return std::count(t.logLines().begin(), t.logLines().end(), "Tamwick Initials " + text);
  }

  // Must stay declared before `t`: the initializer of `t` sets it through a reference, and a
  // default initializer running later would put it back to null.
  CountingPrefStore* store = nullptr;
  TestHost t;
  int nextBuilds = 0;
};

TEST_F(InitialsTest, DeleteRemovesTheLastCharacterAndNothingOnEmpty) {
  open();
  ASSERT_TRUE(t.click("Canvas/Delete"));
  EXPECT_EQ(display(), "");
  type("Ab");
  ASSERT_TRUE(t.click("Canvas/Delete"));
  EXPECT_EQ(display(), "A");
  // A label of several bytes is one character to delete.
  t.get<TextLabel>("Canvas/Display").text = "A\xC3\xA9";
  // The text is three bytes, 41 C3 A9. Dropping just the last byte would leave a broken sequence
  // after the A.
  ASSERT_TRUE(t.click("Canvas/Delete"));
  EXPECT_EQ(display(), "A");
}

// The load is finished before typing starts, so the refused click at two characters can come only
// from the length.
TEST_F(InitialsTest, SubmitNeedsThreeCharactersAndAReadyLoad) {
  open();
  waitUntilReady();
  EXPECT_FALSE(t.get<Button>("Canvas/Indicator").interactable);
  type("Ab");
  EXPECT_FALSE(t.click("Canvas/Submit"));
  type("C");
  // The frame of the third key press already unlocks submit for the next one.
  EXPECT_TRUE(t.get<Button>("Canvas/Submit").interactable);
  EXPECT_TRUE(t.click("Canvas/Submit"));
}

// The reverse case: three characters are there from the start and the load alone holds submit
// back.
TEST_F(InitialsTest, SubmitStaysLockedWhileTheLoadIsBelowReady) {
  open(/*nextLoadTime=*/2.0);
  type("AbC");
  t.seconds(1.0);
  const std::string line = t.get<TextLabel>("Canvas/Loading").text;
  EXPECT_TRUE(line.ends_with("% Until Ready")) << line;
  // stoi reads the leading digits and stops at the percent sign. The bounds are loose around the
  // middle of a 2 s load, so the exact progress curve does not matter.
  const int figure = std::stoi(line);
  EXPECT_GT(figure, 30);
  EXPECT_LT(figure, 90);
  EXPECT_TRUE(t.get<Button>("Canvas/Indicator").interactable);
  EXPECT_FALSE(t.click("Canvas/Submit"));
  waitUntilReady();
  EXPECT_FALSE(t.get<Button>("Canvas/Indicator").interactable);
  EXPECT_TRUE(t.click("Canvas/Submit"));
}

TEST_F(InitialsTest, FourthCharacterLocksEveryKeyAndADeleteUnlocks) {
  open();
  type("AbCD");
  for (const char* key : {"A", "b", "C", "D"})
    EXPECT_FALSE(t.host.isClickable(t.get<Button>(std::string("Canvas/Keys/") + key))) << key;
  EXPECT_FALSE(t.click("Canvas/Keys/A"));
  EXPECT_EQ(display(), "AbCD");
  // Deleting the D leaves "AbC", so there is room for one more key and b makes it "AbCb".
  ASSERT_TRUE(t.click("Canvas/Delete"));
  EXPECT_TRUE(t.click("Canvas/Keys/b"));
  EXPECT_EQ(display(), "AbCb");
}

TEST_F(InitialsTest, SubmitStoresLogsShowsTheSphereAndHandsOverASecondLater) {
  open();
  waitUntilReady();
  EXPECT_FALSE(t.obj("WhiteSphere").activeSelf());
  type("AbC");
  ASSERT_TRUE(t.click("Canvas/Submit"));
  EXPECT_EQ(t.host.prefs().getString(keys::TamwickInitials), "AbC");
  EXPECT_EQ(initialsLines("AbC"), 1);
  EXPECT_TRUE(t.obj("WhiteSphere").activeSelf());
  // Stops one frame short of the second, so the single frame that follows pins the scene change to
  // an exact frame.
  t.frame(t.frameAt(1.0) - 1);
  EXPECT_EQ(t.host.loader().activeSceneName(), "Initials");
  t.frame();
  EXPECT_EQ(t.host.loader().activeSceneName(), "Next");
  EXPECT_EQ(nextBuilds, 1);
}

TEST_F(InitialsTest, TwoSubmitsWithinTheSecondWriteTwiceAndChangeSceneOnce) {
  open();
  waitUntilReady();
  type("AbC");
  ASSERT_TRUE(t.click("Canvas/Submit"));
  t.seconds(0.5);
  ASSERT_TRUE(t.click("Canvas/Submit"));
  // The count runs from the store's construction, so 2 also shows that neither the scene start nor
  // the typing wrote a string.
  EXPECT_EQ(store->stringWrites, 2);
  EXPECT_EQ(initialsLines("AbC"), 2);
  // Ends 2.5 s after the first submit, past the handovers due at 1.0 s and 1.5 s, so a second
  // scene change would have been counted by now.
  t.seconds(2.0);
  EXPECT_EQ(t.host.loader().activeSceneName(), "Next");
  EXPECT_EQ(nextBuilds, 1);
  EXPECT_EQ(t.host.prefs().getString(keys::TamwickInitials), "AbC");
}

}  // namespace
}  // namespace trainer

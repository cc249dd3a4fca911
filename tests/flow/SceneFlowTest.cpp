/*
 * Plays scene changes through a TestHost whose clock moves only when a test steps it. A test lists
 * scenes with builder functions, starts one, runs frames and then reads the active scene's name,
 * so a change can be pinned to a single frame. The fader tests show and hide an object and watch
 * when the script changes scene; the load tests watch background loads being held or let through.
 * The last tests follow objects across a change through Ref handles, which turn false once their
 * object is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "flow/Async_Loading.h"
#include "flow/Async_Loading1.h"
#include "flow/DontDestroy.h"
#include "flow/Initializer.h"
#include "flow/Loading_Button.h"
#include "flow/MusicPlayerDND.h"
#include "flow/SceneList.h"
#include "flow/SceneManger.h"
#include "platform/Button.h"
#include "platform/SoundSource.h"
#include "records/Keys.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::sceneEntry;
using testing::TestHost;

// Counts its frames, to show that a scene's other scripts run.
class FrameCounter : public Script {
 public:
  void update() override { ++frames; }
  int frames = 0;
};

std::string active(TestHost& t) { return t.host.loader().activeSceneName(); }

// ---------------------------------------------------------------- timed fader scripts

class FaderTest : public ::testing::Test {
 protected:
  // Scene 0 holds a hidden fader and the script counting it; scene 1 is the target.
  template <class S>
  void open(float fadeTime) {
    // The list only stores the builder; the scene is built when it is started. Capturing fadeTime
    // by value keeps the builder usable after open() has returned.
    t.host.loader().setScenes({sceneEntry(0, "Start",
                                          [fadeTime](Host& h) {
                                            SceneObject& fader = h.createObject("Fader");
                                            // Hidden from the start, so no time counts until the
                                            // test calls fader(true).
                                            fader.setActive(false);
                                            auto& s = h.createObject("Flow").addComponent<S>();
                                            s.fadeTime = fadeTime;
                                            s.sceneToLoad = 1;
                                            // The two kinds of script name their fader field
                                            // differently. The branch is chosen at compile time,
                                            // so the one naming a field that S lacks is never
                                            // instantiated.
                                            if constexpr (std::is_same_v<S, Initializer>)
                                              s.initializer = fader;
                                            else
                                              s.sphereFader = fader;
                                          }),
                               sceneEntry(1, "Next")});
    // A failed ASSERT leaves only open(), not the test that called it; the test body would carry
    // on.
    ASSERT_TRUE(t.host.startScene(0));
  }
  void fader(bool shown) { t.obj("Fader").setActive(shown); }

  TestHost t;
};

// Hiding the fader pauses the count and does not reset it. With a fade time of 2.0 s, 1.5 s are
// used in the first showing, the 3 hidden seconds add nothing, and the second showing needs just
// the remaining 0.5 s.
TEST_F(FaderTest, SceneMangerCountsEveryShowingOfTheFader) {
  open<SceneManger>(2.0f);
  t.frame(10);  // hidden: no count
  fader(true);
  t.seconds(1.5);
  fader(false);
  t.seconds(3.0);
  EXPECT_EQ(active(t), "Start");
  fader(true);
  // Stops one frame short of the 0.5 s still missing, so the next single frame must be the one
  // that changes the scene.
  t.frame(t.frameAt(0.5) - 1);
  EXPECT_EQ(active(t), "Start");
  t.frame();
  EXPECT_EQ(active(t), "Next");
}

// A fade time of zero does not mean a change at the start: the five hidden frames pass without
// one, and the first frame with the fader shown is enough.
TEST_F(FaderTest, ZeroFadeTimeChangesInTheFirstActiveFrame) {
  open<SceneManger>(0.0f);
  t.frame(5);
  EXPECT_EQ(active(t), "Start");
  fader(true);
  t.frame();
  EXPECT_EQ(active(t), "Next");
}

TEST_F(FaderTest, InitializerResetsTheScoreEvenWithoutASceneChange) {
  // The old score must be stored before open(), because starting the scene is what resets it. The
  // checks that follow run before any frame.
  t.host.prefs().setInt(keys::TamwickScore, 42);
  open<Initializer>(1.0f);
  EXPECT_EQ(t.host.prefs().getInt(keys::TamwickScore), 0);
  EXPECT_EQ(t.host.headset().refreshRate(), 72.0f);
  // Three times the fade time with the fader hidden, to show that the score reset does not depend
  // on the fade.
  t.seconds(3.0);
  EXPECT_EQ(active(t), "Start");
  fader(true);
  t.frame(t.frameAt(1.0) - 1);
  EXPECT_EQ(active(t), "Start");
  t.frame();
  EXPECT_EQ(active(t), "Next");
}

// ---------------------------------------------------------------- background loads

TEST(AsyncLoading, HoldsItsLoadAtTheGate) {
  TestHost t;
  t.host.loader().setScenes({sceneEntry(0, "Lobby",
                                        [](Host& h) {
                                          h.createObject("Flow").addComponent<Async_Loading>().sceneToLoad =
                                              "Target";
                                        }),
                             sceneEntry(1, "Target")});
  ASSERT_TRUE(t.host.startScene(0));
  EXPECT_EQ(t.host.headset().refreshRate(), 72.0f);
  // The target takes the default 0.5 s to load, so after 5 s it is long ready, and Lobby is still
  // active only because the load is held back.
  t.seconds(5.0);
  EXPECT_EQ(active(t), "Lobby");
}

TEST(AsyncLoading1, ShowsTheFaderWhenReadyAndChangesToSixASecondLater) {
  TestHost t;
  t.host.loader().setScenes({sceneEntry(0, "Lobby",
                                        [](Host& h) {
                                          SceneObject& fader = h.createObject("Fader");
                                          // Hidden first, so that its showing later can only come
                                          // from the script finding the load ready.
                                          fader.setActive(false);
                                          auto& s = h.createObject("Flow").addComponent<Async_Loading1>();
                                          s.sceneToLoad = "Target";
                                          s.sphereFader = fader;
                                        }),
                             sceneEntry(2, "Target", {}, /*loadTime=*/0.5), sceneEntry(6, "Six")});
  ASSERT_TRUE(t.host.startScene(0));
  // Asked for before the first frame, the load counts from that frame, as a wait does: it reaches
  // 0.9 in the frame whose time is 0.5 s.
  const auto readyFrames = t.frameAt(0.5);
  t.frame(readyFrames);
  EXPECT_FALSE(t.obj("Fader").activeSelf());
  t.frame();
  EXPECT_TRUE(t.obj("Fader").activeSelf());
  // The second is counted from the frame that showed the fader. One frame short of it, Lobby must
  // still be active.
  t.frame(t.frameAt(1.0) - 1);
  EXPECT_EQ(active(t), "Lobby");
  t.frame();
  // The named load's gate opens first; the later request for build index 6 wins.
  EXPECT_EQ(active(t), "Six");
}

TEST(LoadingButton, ReportsEverySecondFrameAndHoldsTheGate) {
  TestHost t;
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  // Each line is stored with the frame it was logged in, so the spacing can be checked later. The
  // text is copied into a string, as the view need not outlive the call.
  t.host.log().addSink([&](double, std::string_view line) { lines.emplace_back(t.host.frameCount(), line); });
  t.host.loader().setScenes({sceneEntry(0, "Lobby",
                                        [](Host& h) {
                                          SceneObject& o = h.createObject("Flow");
                                          // The right side of an assignment is evaluated first, so
                                          // the Button is on the object before the Loading_Button
                                          // is added.
                                          o.addComponent<Loading_Button>().loadingButton =
                                              o.addComponent<Button>();
                                        }),
                             sceneEntry(3, "Three", {}, /*loadTime=*/0.5)});
  ASSERT_TRUE(t.host.startScene(0));
  t.seconds(2.0);
  // Two seconds at 72 frames a second are 144 frames, and a report in every second one gives about
  // 72 lines. Asking for more than 60 leaves some room and keeps the loop below from passing on an
  // empty list.
  ASSERT_GT(lines.size(), 60u);
  EXPECT_EQ(lines.front().second, "Still Asyncing");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].first, lines[i - 1].first + 2) << i;
  // Once ready it stays ready: every line from the first "Done Async" on says so.
  auto firstDone =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.second == "Done Async"; });
  ASSERT_NE(firstDone, lines.end());
  // Frame number over 72 gives seconds. Reports come two frames apart, so the first "Done Async"
  // can trail the load's end a little: frame 38 is 0.528 s, inside the three frames (0.042 s)
  // allowed.
  EXPECT_NEAR(static_cast<double>(firstDone->first) / 72.0, 0.5, 3.0 / 72.0);
  for (auto it = firstDone; it != lines.end(); ++it) EXPECT_EQ(it->second, "Done Async");
  EXPECT_FALSE(t.get<Button>("Flow").enabled());
  EXPECT_EQ(active(t), "Lobby");
}

// ---------------------------------------------------------------- objects that survive

TEST(DontDestroy, KeepsItsObjectAcrossAChange) {
  TestHost t;
  t.host.loader().setScenes({sceneEntry(0, "A",
                                        [](Host& h) {
                                          // Keep hangs under a parent that is not itself handed to
                                          // DontDestroy, so this covers an object that starts out
                                          // as a child rather than a root.
                                          SceneObject& keep = h.createObject("Holder").createChild("Keep");
                                          h.createObject("Flow").addComponent<DontDestroy>().dontDestroyThis =
                                              keep;
                                          // The counterpart: an ordinary object that must vanish,
                                          // which proves that the change really clears the old
                                          // scene.
                                          h.createObject("Gone");
                                        }),
                             sceneEntry(1, "B")});
  ASSERT_TRUE(t.host.startScene(0));
  Ref<SceneObject> keep = t.host.find("Keep");
  ASSERT_TRUE(keep);
  t.host.loader().loadScene(1);
  // loadScene() is a request; the change is looked for after the next frame has run.
  t.frame();
  EXPECT_EQ(active(t), "B");
  EXPECT_TRUE(keep);
  EXPECT_EQ(t.host.find("Gone"), nullptr);
}

// The player registered for a host lives on through scenes 4 to 6, while in Menu and Other it
// removes itself. The scenes are listed once here, and the tests differ in where they start and
// which way they go.
class MusicTest : public ::testing::Test {
 protected:
  static void music(Host& h) {
    SceneObject& m = h.createObject("Music");
    m.addComponent<SoundSource>().soundName = "theme";
    m.addComponent<MusicPlayerDND>().DNDMusic = m;
  }
  // A scene with its own music object and another script built after it.
  static void musicAndMore(Host& h) {
    music(h);
    // Built after the music object, so its count shows that a script removing its own object does
    // not keep later ones from running.
    h.createObject("Other").addComponent<FrameCounter>();
  }
  MusicTest() {
    t.host.loader().setScenes({sceneEntry(0, "Menu"), sceneEntry(4, "4. Bonus Point Scene", music),
                               sceneEntry(5, "5. Tamwick End", musicAndMore),
                               sceneEntry(6, "6. Tamwick Scoreboard", musicAndMore),
                               sceneEntry(7, "Other", music)});
  }
  // Runs exactly one frame after the request. Tests that need the new scene's scripts to have run
  // for longer add frames of their own.
  void go(std::string_view name) {
    t.host.loader().loadScene(name);
    t.frame();
    ASSERT_EQ(active(t), name);
  }
  // Counts root objects by name, so a second player that failed to remove itself shows up as 2.
  std::size_t musicObjects() {
    std::size_t n = 0;
    for (SceneObject* r : t.host.roots()) n += r->name() == "Music";
    return n;
  }
  // Asks the host again on each call, so a test sees the current registration and not an earlier
  // copy.
  Ref<SoundSource>& player() { return MusicPlayerDND::musicPlayer(t.host); }

  TestHost t;
};

TEST_F(MusicTest, OneMusicObjectLivesThroughTheClosingScenes) {
  ASSERT_TRUE(t.host.startScene(4));
  Ref<SoundSource> first = t.get<SoundSource>("Music");
  EXPECT_EQ(player(), first);
  for (std::string_view next : {"5. Tamwick End", "6. Tamwick Scoreboard"}) {
    go(next);
    t.frame(3);
    // The newcomer removed its own object; the registered player stays the first one.
    EXPECT_TRUE(first) << next;
    EXPECT_EQ(musicObjects(), 1u) << next;
    EXPECT_EQ(player(), first) << next;
    EXPECT_GT(t.get<FrameCounter>("Other").frames, 0) << "the scene's other scripts run";
  }
  go("Menu");
  // The frame inside go() changes the scene but leaves the old player alive; it goes in the next
  // frame, the first one run wholly in Menu.
  EXPECT_TRUE(first) << "still there when the new scene is built";
  t.frame();
  EXPECT_FALSE(first);
  EXPECT_FALSE(player());
}

TEST_F(MusicTest, AFreshPlayerRegistersOnceTheOldOneIsGone) {
  // Starts in a scene where the music may not stay: it is registered as soon as the scene starts
  // and destroyed in the first frame.
  ASSERT_TRUE(t.host.startScene(7));
  Ref<SoundSource> first = t.get<SoundSource>("Music");
  EXPECT_EQ(player(), first);
  t.frame();
  EXPECT_FALSE(first) << "another scene: gone in its first frame";
  go("4. Bonus Point Scene");
  // With the old sound gone the slot counts as free, so this newcomer registers, unlike the ones
  // in the closing scenes above, which found it taken.
  Ref<SoundSource> second = t.get<SoundSource>("Music");
  EXPECT_EQ(player(), second);
}

TEST_F(MusicTest, AMusicObjectWithoutSoundRegistersAnEmptyPlayer) {
  t.scene(
      [](Host& h) {
        SceneObject& m = h.createObject("Music");
        // No SoundSource is added, so there is nothing to register and the slot stays empty
        // although the object exists.
        m.addComponent<MusicPlayerDND>().DNDMusic = m;
      },
      "4. Bonus Point Scene");
  EXPECT_FALSE(player());
  go("5. Tamwick End");
  // The first object survives the change but left the slot empty. The newcomer therefore does not
  // see itself as a duplicate, and both objects stay.
  EXPECT_EQ(musicObjects(), 2u) << "the next instance registers itself";
  EXPECT_TRUE(player());
}

}  // namespace
}  // namespace trainer

// A session as the page drives it: the start, the frame's time cap and the input record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "flow/PlayerEvents.h"
#include "platform/Button.h"
#include "platform/ClipPlayer.h"
#include "platform/FileSystem.h"
#include "platform/PrefStore.h"
#include "platform/Selectable.h"
#include "platform/SoundSource.h"
#include "platform/TextLabel.h"
#include "platform/UiCanvas.h"
#include "platform/UiGeometry.h"
#include "platform/UiRect.h"
#include "platform/WebClient.h"
#include "run/Replay.h"
#include "web/ReplaySession.h"
#include "web/Session.h"

namespace trainer::web {
namespace {

const std::string kContent = std::string(TRAINER_SOURCE_DIR) + "/content";

Services memoryServices(Log&) {
  Services s;
  s.prefs = std::make_unique<MemoryPrefStore>();
  s.files = std::make_unique<MemoryFileSystem>();
  s.web = std::make_unique<OfflineWebClient>();
  return s;
}

class SessionTest : public ::testing::Test {
 protected:
  std::vector<std::string> printed;
  Session session{[this](const std::string& line) { printed.push_back(line); }};

  void put(std::uint32_t at, float v) { std::memcpy(session.input() + at, &v, sizeof v); }
  // The id of the record of `kind` at `path` in the view; 0 when there is none.
  std::uint32_t recordId(const std::string& path, DrawKind kind) const {
    const View& view = session.view();
    for (std::size_t i = 0; i < view.recordCount(); ++i)
      if (view.string(view.record(i)[Record::path]) == path &&
          view.record(i)[Record::kind] == static_cast<std::uint32_t>(kind))
        return view.record(i)[Record::id];
    return 0;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) session.frame(1.0 / 72);
  }
  void put(std::uint32_t at, const glm::vec3& v) {
    for (int i = 0; i < 3; ++i) put(at + i, v[i]);
  }
  void put(std::uint32_t at, const glm::quat& q) {
    put(at, q.x);
    put(at + 1, q.y);
    put(at + 2, q.z);
    put(at + 3, q.w);
  }
};

TEST(FrameTime, IsCappedSoAHiddenTabDoesNotRaceTheTimeline) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double elapsed, expected;
  } cases[] = {{1.0 / 72, 1.0 / 72}, {0.1, 0.1}, {0.5, 0.1},       {30, 0.1}, {0, 0},
               {-0.02, 0},           {inf, 0},   {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cappedFrameSeconds(c.elapsed), c.expected) << c.elapsed;
}

TEST_F(SessionTest, StartsTheNamedSceneAndSaysWhyOneCannotStart) {
  EXPECT_EQ(session.start(kContent, "", "3. Tamwick Restaurant", memoryServices), "");
  EXPECT_EQ(session.host().loader().activeSceneName(), "3. Tamwick Restaurant");
  EXPECT_GT(session.view().recordCount(), 0u) << "the view is filled before the first frame";

  Session other([](const std::string&) {});
  EXPECT_EQ(other.start(kContent, "", "2", memoryServices), "");
  EXPECT_EQ(other.host().loader().activeSceneName(), "2. Module Select");

  Session unknown([](const std::string&) {});
  EXPECT_EQ(unknown.start(kContent, "", "No Such Scene", memoryServices),
            "no scene named or numbered \"No Such Scene\" in the scene list");
  Session missing([](const std::string&) {});
  EXPECT_NE(missing.start("/nonexistent/content", "", "", memoryServices), "");
}

TEST_F(SessionTest, AFrameRunsAtMostATenthOfASecond) {
  ASSERT_EQ(session.start(kContent, "", "", memoryServices), "");
  const double before = session.host().time();
  session.frame(5.0);
  session.frame(1.0 / 60);
  // Frame times go on the recording's grid, what is cut off carried to the next frame.
  EXPECT_NEAR(session.host().time() - before, 0.1 + 1.0 / 60, std::ldexp(1.0, -run::kTimeGridBits));
}

TEST_F(SessionTest, TheInputRecordDrivesTheHeadsetAndTheRig) {
  ASSERT_EQ(session.start(kContent, "", "8. Item Selection", memoryServices), "");
  Host& host = session.host();
  int touchpadDowns = 0, takenOff = 0;
  auto down = PlayerEvents::events(host).OnTouchpadDown().connect([&] { ++touchpadDowns; });
  auto off = host.headset().headsetTakenOff().connect([&] { ++takenOff; });

  const glm::quat turn = glm::angleAxis(glm::radians(40.0f), glm::vec3(0, 1, 0));
  session.input()[Input::flags] = InputFlag::headsetOn | InputFlag::leftConnected | InputFlag::touchpadDown |
                                  InputFlag::headPose | InputFlag::headTracked | InputFlag::leftPose;
  session.input()[Input::activeController] = static_cast<std::uint32_t>(ControllerId::LeftRemote);
  put(Input::headPosition, glm::vec3(0.1f, 1.7f, 0));
  put(Input::headRotation, turn);
  put(Input::leftPosition, glm::vec3(-0.3f, 1.1f, 0.4f));
  put(Input::leftRotation, glm::quat(1, 0, 0, 0));
  session.frame(1.0 / 72);
  session.frame(1.0 / 72);

  EXPECT_EQ(touchpadDowns, 1) << "a touchpad event is used in one frame only";
  EXPECT_EQ(session.input()[Input::flags] & InputFlag::touchpadDown, 0u);
  EXPECT_TRUE(host.headset().leftRemoteConnected);
  EXPECT_FALSE(host.headset().rightRemoteConnected);
  EXPECT_EQ(host.headset().activeController, ControllerId::LeftRemote);
  const Transform& head = host.mainCamera()->transform();
  // Positions on the recording's grid, a quarter of a millimetre.
  const float onGrid = std::ldexp(1.0f, -run::kPositionGridBits - 1);
  EXPECT_NEAR(glm::dot(head.localRotation, turn), 1.0f, 1e-5f);
  EXPECT_NEAR(head.localPosition.y, 1.7f, onGrid);
  EXPECT_NEAR(host.find("Rig/Left Hand")->transform().localPosition.z, 0.4f, onGrid);

  session.input()[Input::flags] &= ~InputFlag::headsetOn;
  session.frame(1.0 / 72);
  EXPECT_FALSE(host.headset().headsetOn());
  EXPECT_EQ(takenOff, 1) << "a cleared headsetOn flag takes the headset off";

  // An untracked head (a desktop page) and positional tracking switched off keep the head where
  // it was; the turn still counts.
  put(Input::headPosition, glm::vec3(5, 5, 5));
  session.input()[Input::flags] &= ~InputFlag::headTracked;
  put(Input::headRotation, glm::quat(1, 0, 0, 0));
  session.frame(1.0 / 72);
  EXPECT_NEAR(head.localPosition.y, 1.7f, onGrid);
  EXPECT_NEAR(glm::dot(head.localRotation, glm::quat(1, 0, 0, 0)), 1.0f, 1e-5f);
  session.input()[Input::flags] |= InputFlag::headTracked;
  host.headset().positionalTracking = false;
  session.frame(1.0 / 72);
  EXPECT_NEAR(head.localPosition.y, 1.7f, onGrid);
}

// The page's pointer: a ray and its button in the input record, pressed in one frame and released
// in the next over the same control, is a click; the view shows the press on the way.
TEST_F(SessionTest, ThePointerOfTheInputRecordPressesAndClicks) {
  ASSERT_EQ(session.start(kContent, "", "", memoryServices), "");
  int clicks = 0;
  session.host().startScene("Pointing", [&clicks](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.5f, 2};
    canvas.addComponent<UiCanvas>();
    SceneObject& b = canvas.createChild("B");
    b.addComponent<UiRect>().size = {200, 100};
    b.addComponent<Button>().onClick().bind([&clicks] { ++clicks; });
    // A tracked remote, so the host does not point with the head's gaze between the page's rays.
    h.headset().rightRemoteConnected = true;
  });
  auto pointAt = [&](glm::vec3 target, bool down) {
    const glm::vec3 origin(0, 1.5f, 0);
    session.input()[Input::flags] = InputFlag::headsetOn | InputFlag::rightConnected | InputFlag::pointer |
                                    (down ? InputFlag::pointerDown : 0u);
    put(Input::pointerOrigin, origin);
    put(Input::pointerDirection, target - origin);
    session.frame(1.0 / 72);
  };
  auto pressedInView = [&] {
    for (std::size_t i = 0; i < session.view().recordCount(); ++i)
      if (session.view().string(session.view().record(i)[Record::path]) == "Canvas/B" &&
          session.view().record(i)[Record::kind] == static_cast<std::uint32_t>(DrawKind::control))
        return (session.view().record(i)[Record::flags] & RecordFlag::pressed) != 0;
    return false;
  };

  pointAt({0, 1.5f, 2}, true);
  EXPECT_TRUE(pressedInView());
  pointAt({0, 1.5f, 2}, false);
  EXPECT_EQ(clicks, 1);
  pointAt({0, 1.5f, 2}, true);
  pointAt({1, 1.5f, 2}, false);
  EXPECT_EQ(clicks, 1) << "released off the control: no click";
}

// The page's physical keyboard presses on-screen keys as the trainee's `type` does: by label,
// clickable keys only, in the next frame.
TEST_F(SessionTest, AKeyIsPressedByItsLabel) {
  ASSERT_EQ(session.start(kContent, "", "", memoryServices), "");
  std::string typed;
  session.host().startScene("Keys", [&typed](Host& h) {
    SceneObject& board = h.createObject("Board");
    for (const char* label : {"A", "B"}) {
      SceneObject& key = board.createChild(std::string("Key ") + label);
      key.addComponent<Button>().onClick().bind([&typed, label] { typed += label; });
      key.createChild("Label").addComponent<TextLabel>().text = label;
    }
    board.child(1)->getComponent<Button>()->interactable = false;
  });
  frames(1);
  const std::uint32_t a = session.pressKey("A");
  EXPECT_EQ(a, recordId("Board/Key A", DrawKind::control));
  EXPECT_EQ(session.keyWithLabel("A"), a);
  EXPECT_EQ(session.keyWithLabel("B"), 0u);
  EXPECT_EQ(typed, "") << "pressed in the next frame";
  frames(1);
  EXPECT_EQ(typed, "A");
  EXPECT_EQ(session.pressKey("B"), 0u) << "not clickable";
  EXPECT_EQ(session.pressKey("C"), 0u) << "no such key";
  frames(1);
  EXPECT_EQ(typed, "A");
}

// The page asks, as a press comes, whether it lands on a control: the answer is where the ray
// falls now, whatever the last frame hovered.
TEST_F(SessionTest, AControlIsFoundWhereAPressLandsNotWhereTheLastFrameHovered) {
  ASSERT_EQ(session.start(kContent, "", "", memoryServices), "");
  session.host().startScene("Pointing", [](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.5f, 2};
    canvas.addComponent<UiCanvas>();
    for (auto [name, x] : {std::pair{"Left", -300.0f}, {"Right", 300.0f}}) {
      SceneObject& b = canvas.createChild(name);
      auto& r = b.addComponent<UiRect>();
      r.centre = {x, 0};
      r.size = {200, 100};
      b.addComponent<Button>();
    }
    h.headset().rightRemoteConnected = true;
  });
  session.input()[Input::flags] = InputFlag::headsetOn | InputFlag::rightConnected;
  frames(1);
  const glm::vec3 eye(0, 1.5f, 0);
  const std::uint32_t left = recordId("Canvas/Left", DrawKind::control);
  const std::uint32_t right = recordId("Canvas/Right", DrawKind::control);
  ASSERT_NE(left, 0u);
  EXPECT_EQ(session.host().uiInput().hovered(), nullptr);
  EXPECT_EQ(session.controlAt(eye, glm::vec3(-0.3f, 0, 2)), left);
  EXPECT_EQ(session.controlAt(eye, glm::vec3(0.3f, 0, 2)), right);
  EXPECT_EQ(session.controlAt(eye, glm::vec3(0, 0, 2)), 0u) << "between the two";
  EXPECT_EQ(session.controlAt(eye, glm::vec3(0.3f, 0, -2)), 0u) << "behind the viewer";
  session.host().find("Canvas/Right")->getComponent<Button>()->interactable = false;
  EXPECT_EQ(session.controlAt(eye, glm::vec3(0.3f, 0, 2)), 0u) << "not clickable";
}

// While the page plays the clips, the restaurant's intro waits for the page's word that its video
// can play; a clip that gets no word (its file never loads) is waited for a few seconds only.
TEST_F(SessionTest, ThePageSaysWhenAClipCanPlay) {
  Session native([](const std::string&) {});
  ASSERT_EQ(native.start(kContent, "", "3. Tamwick Restaurant", memoryServices), "");
  native.frame(1.0 / 72);
  EXPECT_TRUE(native.host().find("Player")->getComponent<ClipPlayer>()->isPlaying())
      << "without the page's clips, as the native host: ready in the first frame";

  ASSERT_EQ(session.start(kContent, "", "3. Tamwick Restaurant", memoryServices), "");
  const ClipPlayer& player = *session.host().find("Player")->getComponent<ClipPlayer>();
  const ClipPlayer& idle = *session.host().find("Player2")->getComponent<ClipPlayer>();
  session.input()[Input::flags] |= InputFlag::clipsByPage;
  frames(36);
  EXPECT_FALSE(player.isPrepared());
  EXPECT_FALSE(player.isPlaying()) << "the intro waits for its video";

  session.input()[Input::readyVideoCount] = 1;
  session.input()[Input::readyVideos] = recordId("Player", DrawKind::video);
  frames(1);
  EXPECT_TRUE(player.isPlaying()) << "prepared on the word, and the controller starts the intro";
  EXPECT_EQ(session.input()[Input::readyVideoCount], 0u) << "the list counts for one frame";
  ASSERT_NE(idle.clip(), nullptr);
  EXPECT_EQ(idle.clip()->name, "Idle Loop Counter") << "the idle loop prepares as the intro starts";

  frames(static_cast<int>(run::kClipMediaWaitSeconds * 72) - 1);
  EXPECT_FALSE(idle.isPrepared());
  frames(1);
  EXPECT_TRUE(idle.isPrepared()) << "no word for the idle loop: prepared after the longest wait";
}

// The music starts with the bonus scene and plays on, the same source under the same record,
// through the end scene and the board without starting again.
TEST_F(SessionTest, TheMusicStartsInTheBonusSceneAndPlaysOnToTheBoard) {
  ASSERT_EQ(session.start(kContent, "", "4. Bonus Point Scene", memoryServices), "");
  frames(1);
  Ref<SoundSource> music(session.host().find("Music")->getComponent<SoundSource>());
  const std::uint32_t id = recordId("Music", DrawKind::sound);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(music->isPlaying());
  EXPECT_TRUE(music->loop);
  EXPECT_EQ(music->playCount(), 1);
  for (const char* next : {"5. Tamwick End", "6. Tamwick Scoreboard"}) {
    session.host().loader().loadScene(next);
    frames(2);
    ASSERT_EQ(session.host().loader().activeSceneName(), next);
    ASSERT_TRUE(music) << next;
    EXPECT_TRUE(music->isPlaying()) << next;
    EXPECT_EQ(music->playCount(), 1) << next << ": not started again";
    EXPECT_EQ(recordId("Music", DrawKind::sound), id) << next << ": the page's sound carries on";
    int musicRecords = 0;
    for (std::size_t i = 0; i < session.view().recordCount(); ++i)
      musicRecords += session.view().string(session.view().record(i)[Record::path]) == "Music";
    EXPECT_EQ(musicRecords, 1) << next << ": the scene's own music object is gone";
  }
}

// A page's frames come as they come: the run from the bonus question to the board and back to the
// first scene, pointed at with rays from the head at 20 to 90 frames a second, ends its run there,
// and its recording plays again natively to the same outcome; the next run begins on a new host.
TEST_F(SessionTest, ARunAtAVaryingFrameRateEndsAtTheFirstSceneAndReplaysExactly) {
  std::vector<std::pair<std::string, std::string>> kept;
  ASSERT_EQ(session.start(kContent, "", "4. Bonus Point Scene", memoryServices), "");
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> rate(20, 90);
  auto frame = [&] { session.frame(1.0 / rate(random)); };
  // The ray from the head to the control's centre, pressed in one frame and released in the next.
  auto click = [&](const std::string& path) {
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 20000) << path << " never became clickable";
      Host& host = session.host();
      SceneObject* object = host.find(path);
      Selectable* control = object ? object->getComponent<Selectable>() : nullptr;
      const UiGeometry::Element* element = object ? host.uiGeometry().find(*object) : nullptr;
      if (control && element && host.isClickable(*control) && host.mainCamera()) {
        const glm::vec3 origin = host.mainCamera()->object().transform().position();
        const auto hit = host.uiInput().raycast(origin, element->world.centre - origin);
        if (hit && hit->control.get() == control) {
          for (bool down : {true, false}) {
            session.input()[Input::flags] =
                InputFlag::headsetOn | InputFlag::pointer | (down ? InputFlag::pointerDown : 0u);
            put(Input::pointerOrigin, origin);
            put(Input::pointerDirection, element->world.centre - origin);
            frame();
          }
          session.input()[Input::flags] = InputFlag::headsetOn;
          return;
        }
      }
      frame();
    }
  };
  click("Canvas/Bonus Question/At 135 F or above");
  click("Canvas/Tip/Tip Jar");
  click("Canvas/Back to Start");
  for (int i = 0; i < 20000 && session.finished().empty(); ++i) frame();
  ASSERT_EQ(session.finished().size(), 1u);
  EXPECT_EQ(session.host().loader().activeSceneName(), "0. Start") << "the next run begins";
  EXPECT_EQ(session.host().time(), 0.0) << "on a new host";
  const std::string recording = session.finished().front().recording;

  run::Replay replay([](const std::string&) {});
  ASSERT_EQ(replay.open(recording, kContent, [](const std::string& line) { ADD_FAILURE() << line; }),
            std::nullopt);
  EXPECT_EQ(replay.facts().scene, "4. Bonus Point Scene");
  const run::ReplayOutcome outcome = replay.play();
  EXPECT_EQ(outcome.kind, run::ReplayOutcome::Kind::Matched) << outcome.message;
  EXPECT_EQ(replay.host().loader().activeSceneName(), "0. Start");
  // The run's last frame built the first scene, which starts by wiping the store.
  EXPECT_EQ(replay.host().prefs().entries().size(), 1u);
  EXPECT_GT(replay.frames(), 300u);

  // Watched in a page: its last frame's time brings the verdict, and going back plays again from
  // the start to the same frame.
  ReplaySession watched([](const std::string&) {});
  ASSERT_EQ(watched.open(recording, kContent), "");
  const double half = replay.duration() / 2;
  watched.playTo(half);
  EXPECT_FALSE(watched.outcome());
  const std::uint64_t playedAtHalf = watched.replay().played();
  watched.playTo(replay.duration());
  ASSERT_TRUE(watched.outcome());
  EXPECT_EQ(watched.outcome()->kind, run::ReplayOutcome::Kind::Matched) << watched.outcome()->message;
  watched.playTo(half);
  EXPECT_FALSE(watched.outcome());
  EXPECT_EQ(watched.replay().played(), playedAtHalf);
}

}  // namespace
}  // namespace trainer::web

/*
 * Plays an interview scene frame by frame on a test host and checks on which frame the video
 * controller takes its steps. The Interview fixture builds, wires and starts the scene, so a test
 * can look at it at once. A click on an answer calls waitThenPlay with that answer's clip, and the
 * effects are read back from panel flags, the two players, scene objects and logged tint lines.
 * Tests note the first frame that shows an effect and compare it with a due time turned into a
 * frame number. Answers go in the order 1, 2, 3, since a panel takes input late in the segment
 * before it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "answers/VideoController.h"
#include "flow/FadeInOut.h"
#include "platform/Button.h"
#include "platform/MeshRenderer.h"
#include "records/Keys.h"
#include "support/TestHost.h"
#include "support/Wiring.h"

namespace trainer {
namespace {

using testing::call;
using testing::TestHost;
using testing::wire;

constexpr int kInterviewIndex = 2;
constexpr int kNextIndex = 4;

// Reads a tint back out of a log line. A line of another kind fails on the literal prefix or
// yields fewer than four numbers and gives nullopt, so the whole log can be passed through.
std::optional<Color> parseTint(const std::string& line) {
  Color c;
  if (std::sscanf(line.c_str(), "_Tint (%f, %f, %f, %f)", &c.r, &c.g, &c.b, &c.a) != 4) return std::nullopt;
  return c;
}

// The interview scene: two players, the video sphere, three question panels with their faders
// and one answer button each, bound to waitThenPlay with that answer's clip.
class Interview {
 public:
  explicit Interview(double introLength = 5.0, std::array<double, 3> answerLengths = {4.0, 4.0, 4.0},
                     double fps = 72.0)
      : t(fps) {
    introClip = {"intro", introLength, ""};
    idleClip = {"idle", 10.0, ""};
    for (int i = 0; i < 3; ++i) answerClips[i] = {"answer" + std::to_string(i + 1), answerLengths[i], ""};
    SceneEntry interview;
    interview.buildIndex = kInterviewIndex;
    interview.name = "Interview";
    interview.build = [this](Host& h) { build(h); };
    SceneEntry next;
    next.buildIndex = kNextIndex;
    next.name = "After Interview";
    next.build = [](Host& h) { h.createObject("next"); };
    t.host.loader().setScenes({interview, next});
    // Has to come last: starting the scene runs build, which hands out the addresses of the clips
    // filled in above and sets vc. Those pointers and the captured this tie the scene to this
    // object, so an Interview must not be copied or moved.
    t.host.startScene(kInterviewIndex);
  }

  TestHost t;
  Clip introClip, idleClip;
  std::array<Clip, 3> answerClips;
  VideoController* vc = nullptr;

  PanelGroup& panel(int n) { return t.get<PanelGroup>("Canvas/" + std::to_string(n)); }
  Button& button(int n) { return t.get<Button>("Canvas/" + std::to_string(n) + "/Answer"); }
  ClipPlayer& player() { return t.get<ClipPlayer>("Player"); }
  ClipPlayer& idlePlayer() { return t.get<ClipPlayer>("Player2"); }
  bool clickable(int n) { return t.host.isClickable(button(n)); }
  bool inNextScene() const { return t.host.loader().activeSceneIndex() == kNextIndex; }
  // frameCount() is the index of the frame about to run, so the last finished frame is one less.
  long lastFrame() const { return static_cast<long>(t.host.frameCount()) - 1; }
  long frameAt(double s) const { return static_cast<long>(t.frameAt(s)); }

  // Waits until panel n takes input, then clicks its answer; the frame of the click.
  long answer(int n) {
    // EXPECT is used because the ASSERT macros need a function that returns void. After a timeout
    // the click is still tried and the caller still gets a frame number.
    EXPECT_TRUE(t.runUntil([&] { return clickable(n); })) << "panel " << n << " never took input";
    EXPECT_TRUE(t.click("Canvas/" + std::to_string(n) + "/Answer"));
    return lastFrame();
  }
  std::vector<Color> tints() const {
    std::vector<Color> out;
    for (const auto& l : t.logLines())
      if (auto c = parseTint(l)) out.push_back(*c);
    return out;
  }

 private:
  void build(Host& h) {
    auto& player = h.createObject("Player").addComponent<ClipPlayer>();
    auto& player2 = h.createObject("Player2").addComponent<ClipPlayer>();
    auto& sphere = h.createObject("VideoSphere").addComponent<MeshRenderer>();
    auto& white2 = h.createObject("WhiteSphere2");
    // The two white spheres start in the opposite of the states the first test expects after one
    // frame (2 on, 3 off), so that check can pass only if something has switched them.
    white2.setActive(false);
    auto& white3 = h.createObject("WhiteSphere3");
    auto& hitBox = h.createObject("HitBox");
    hitBox.setActive(false);
    auto& fader = h.createObject("SceneFader");
    // Starts inactive so that the first frame with activeSelf() true marks the start of the
    // closing fade.
    fader.setActive(false);
    auto& canvas = h.createObject("Canvas");
    auto& controller = h.createObject("Controller");
    vc = &controller.addComponent<VideoController>();
    static const char* panelFields[] = {"firstPanelGroup", "secondPanelGroup", "thirdPanelGroup"};
    static const char* faderFields[] = {"firstMenuFader", "secondMenuFader", "thirdMenuFader"};
    for (int i = 0; i < 3; ++i) {
      auto& p = canvas.createChild(std::to_string(i + 1));
      wire(*vc, panelFields[i], Ref<PanelGroup>(p.addComponent<PanelGroup>()));
      wire(*vc, faderFields[i], Ref<FadeInOut>(p.addComponent<FadeInOut>()));
      auto& b = p.createChild("Answer").addComponent<Button>();
      // The clip travels as a pointer into answerClips, which lets the tests identify the clip a
      // player holds by comparing addresses.
      ClipRef clip = &answerClips[i];
      VideoController* target = vc;
      b.onClick().bind([target, clip] { call(*target, "waitThenPlay", detail::toValue(clip)); });
    }
    wire(*vc, "Player", Ref<ClipPlayer>(player));
    wire(*vc, "Player2", Ref<ClipPlayer>(player2));
    wire(*vc, "intro", ClipRef(&introClip));
    wire(*vc, "IdleLoop", ClipRef(&idleClip));
    wire(*vc, "VideoSphere1", Ref<Renderer>(sphere));
    wire(*vc, "sceneFader", Ref<SceneObject>(fader));
    wire(*vc, "whiteSphere2", Ref<SceneObject>(white2));
    wire(*vc, "whiteSphere3", Ref<SceneObject>(white3));
    wire(*vc, "hitBox", Ref<SceneObject>(hitBox));
  }
};

// Runs frames until `cond` holds after a frame; the index of that frame, or -1.
long firstFrameWhere(Interview& iv, const std::function<bool()>& cond, double maxSeconds) {
  // The limit counts from the current frame. A frame is run before the first check, so a condition
  // that already holds is reported for the next frame, not for the current one.
  const long end = iv.lastFrame() + iv.frameAt(maxSeconds);
  while (iv.lastFrame() < end) {
    iv.t.frame();
    if (cond()) return iv.lastFrame();
  }
  return -1;
}

TEST(InterviewStart, PanelsStartHiddenAndTheIntroRuns) {
  Interview iv;
  EXPECT_TRUE(iv.t.logged("Clip Length: 0"));
  EXPECT_EQ(iv.t.host.headset().refreshRate(), 72.0f);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(iv.panel(n).alpha, 0.0f);
    EXPECT_FALSE(iv.panel(n).interactable);
    EXPECT_FALSE(iv.panel(n).blocksRaycasts);
  }
  iv.t.frame();
  EXPECT_EQ(iv.player().clip(), &iv.introClip);
  EXPECT_TRUE(iv.player().isPlaying());
  EXPECT_EQ(iv.idlePlayer().clip(), &iv.idleClip);
  EXPECT_TRUE(iv.idlePlayer().isLooping);
  EXPECT_FALSE(iv.idlePlayer().isPlaying());
  EXPECT_TRUE(iv.t.obj("WhiteSphere2").activeSelf());
  EXPECT_FALSE(iv.t.obj("WhiteSphere3").activeSelf());
}

TEST(InterviewStart, IntroActionsFallOnTheirFrames) {
  // An intro shorter than a second makes the two actions due at d - 1 fire in the next frame.
  for (double d : {5.0, 0.6}) {
    SCOPED_TRACE("intro of " + std::to_string(d) + " s");
    Interview iv(d);
    long fadeIn = -1, idle = -1, stopped = -1, input = -1;
    bool introPlayed = false;
    // The cap of 1000 frames is nearly 14 s at 72 fps, well past the latest step at 5.5 s. A step
    // that never comes leaves its -1 in place and fails the comparison below.
    while (input < 0 && iv.lastFrame() < 1000) {
      iv.t.frame();
      const long f = iv.lastFrame();
      if (fadeIn < 0 && iv.panel(1).blocksRaycasts) {
        fadeIn = f;
        EXPECT_TRUE(iv.t.obj("HitBox").activeSelf());
      }
      if (idle < 0 && iv.idlePlayer().isPlaying()) idle = f;
      introPlayed = introPlayed || iv.player().isPlaying();
      // Before the intro starts the player is also idle at position 0, so a stop counts only once
      // the player has been seen playing.
      if (stopped < 0 && introPlayed && !iv.player().isPlaying() && iv.player().position() == 0) stopped = f;
      if (iv.panel(1).interactable) input = f;
    }
    // For 5.0 s the actions fall at 4.0 s; for 0.6 s the delay would be -0.4 s, which means frame
    // 1.
    const long due = d - 1.0 <= 0 ? 1 : iv.frameAt(d - 1.0);
    EXPECT_EQ(fadeIn, due);
    EXPECT_EQ(idle, due);
    EXPECT_EQ(stopped, iv.frameAt(d));
    EXPECT_EQ(input, iv.frameAt(d + 0.5));
    EXPECT_EQ(iv.panel(1).alpha, 1.0f);  // the 1 s tween is over by then
    EXPECT_FALSE(iv.panel(2).blocksRaycasts);

    // The sphere faded out over about a second, one tint line a frame.
    const auto tints = iv.tints();
    EXPECT_NEAR(static_cast<double>(tints.size()), 72, 1);
    ASSERT_FALSE(tints.empty());
    // The first logged alpha is already one frame into the fade: 1 - 1/72, about 0.986.
    EXPECT_NEAR(tints.front().a, 1.0 - iv.t.dt, 1e-3);
    EXPECT_NEAR(tints.back().r, 0.502, 1e-3);
    const Color tint = iv.t.get<MeshRenderer>("VideoSphere").material.getColor("_Tint");
    // The fade is not clamped, so its last step may land slightly below zero.
    EXPECT_LE(tint.a, 0.0f);
    EXPECT_NEAR(tint.a, tints.back().a, 1e-3);
    EXPECT_FLOAT_EQ(tint.g, 0.502f);
  }
}

TEST(InterviewSegment, FirstAnswerTimelineToTheFrame) {
  struct Case {
    double c;
    bool idleStopsAndRestarts;  // a clip of under 2.5 s plays on over the idle loop's stop at 3.5 s
  };
  // With c = 4 the steps after the click run: clip and panel 1 fade at 3.0 s, idle stop 3.5, idle
  // restart 5.0, panel 2 fade-in 5.7, gate 7.0, input 7.5. With c = 0 panel 2 fades in at 1.7 s,
  // before panel 1 fades out at 3.0, so the loop must accept the steps in either order.
  for (const Case& k : {Case{4.0, true}, Case{0.0, false}}) {
    const double c = k.c;
    SCOPED_TRACE("answer clip of " + std::to_string(c) + " s");
    Interview iv(5.0, {c, 4.0, 4.0});
    const long click = iv.answer(1);
    EXPECT_EQ(iv.player().clip(), &iv.answerClips[0]);
    EXPECT_FALSE(iv.player().isPlaying());
    // Panel 1 stays up for 3 s without taking input.
    EXPECT_FALSE(iv.clickable(1));
    EXPECT_TRUE(iv.panel(1).blocksRaycasts);

    long clipStarts = -1, panel1Fades = -1, idleStops = -1, idleRestarts = -1, fadeIn = -1, clipStops = -1,
         gate = -1, input = -1;
    bool clipPlayed = false;
    const std::size_t tintsBefore = iv.tints().size();
    std::size_t tintsBeforeFadeOut = 0;
    float tintBeforeFadeOut = 0;
    // The last step is due at c + 3.5 s, so c + 5 leaves room for a late one and still ends the
    // loop if it never comes.
    while (input < 0 && iv.lastFrame() < click + iv.frameAt(c + 5)) {
      iv.t.frame();
      const long f = iv.lastFrame() - click;
      if (clipStarts < 0 && iv.player().isPlaying()) clipStarts = f;
      if (panel1Fades < 0 && !iv.panel(1).blocksRaycasts) {
        panel1Fades = f;
        EXPECT_FALSE(iv.t.obj("HitBox").activeSelf());
        EXPECT_FALSE(iv.panel(1).interactable);
      }
      if (idleStops < 0 && !iv.idlePlayer().isPlaying()) idleStops = f;
      // A restart counts only after a stop has been seen. With c = 0 the loop's restart time of
      // 1.0 s lies before its stop at 3.5 s, so there is no such pair to check.
      if (idleStops >= 0 && idleRestarts < 0 && iv.idlePlayer().isPlaying()) idleRestarts = f;
      if (fadeIn < 0 && iv.panel(2).blocksRaycasts) {
        fadeIn = f;
        EXPECT_TRUE(iv.t.obj("HitBox").activeSelf());
      }
      // Overwritten each frame until panel 2 starts to fade in, which leaves the values of the
      // frame just before. Later tint lines belong to the fade-out and would spoil the count.
      if (fadeIn < 0) {
        tintsBeforeFadeOut = iv.tints().size();
        tintBeforeFadeOut = iv.t.get<MeshRenderer>("VideoSphere").material.getColor("_Tint").a;
      }
      clipPlayed = clipPlayed || iv.player().isPlaying();
      if (clipStops < 0 && clipPlayed && !iv.player().isPlaying() && iv.player().position() == 0)
        clipStops = f;
      // A false flag marks the block that the next waitThenPlay call runs. After the first answer
      // that is block 2 alone, and the switch comes half a second before panel 2 takes input, so a
      // click on it cannot reach block 1 again.
      if (gate < 0 && iv.vc->menu1hasPlayed) {
        gate = f;
        EXPECT_FALSE(iv.vc->menu2hasPlayed);
        EXPECT_TRUE(iv.vc->menu3hasPlayed);
      }
      if (iv.panel(2).interactable) input = f;
    }
    EXPECT_EQ(panel1Fades, iv.frameAt(3.0));
    EXPECT_EQ(fadeIn, iv.frameAt(c + 1.7));
    EXPECT_EQ(gate, iv.frameAt(c + 3.0));
    EXPECT_EQ(input, iv.frameAt(c + 3.5));
    if (k.idleStopsAndRestarts) {
      EXPECT_EQ(clipStarts, iv.frameAt(3.0));
      EXPECT_EQ(idleStops, iv.frameAt(3.5));
      EXPECT_EQ(idleRestarts, iv.frameAt(c + 1.0));
      EXPECT_EQ(clipStops, iv.frameAt(c + 3.0));
      // The sphere faded in over about a second on the clip, before fading out for the next panel.
      EXPECT_NEAR(static_cast<double>(tintsBeforeFadeOut - tintsBefore), 72, 1);
      EXPECT_GT(tintBeforeFadeOut, 1.0f);
    }
    EXPECT_TRUE(iv.clickable(2));
    EXPECT_FALSE(iv.clickable(1));
    EXPECT_FALSE(iv.clickable(3));
    // With c = 0 panel 1 begins its 1 s fade at 3.0 s and input opens at 3.5 s, so 0.6 s more is
    // needed to get past 4.0 s.
    iv.t.seconds(0.6);
    EXPECT_EQ(iv.panel(1).alpha, 0.0f);
  }
}

TEST(InterviewEnd, LastClipStartsAtTheClickAndTheClockIsStoredBeforeTheNextScene) {
  const double c = 4.0;
  Interview iv(5.0, {1.0, 2.0, c});
  iv.answer(1);
  const long second = iv.answer(2);
  EXPECT_EQ(iv.player().clip(), &iv.answerClips[1]);
  EXPECT_TRUE(iv.t.runUntil([&] { return iv.panel(3).blocksRaycasts; }));
  // The second segment keeps the c + 1.7 s rule of the first: a 2 s clip brings panel 3 in 3.7 s
  // after the click.
  EXPECT_EQ(iv.lastFrame() - second, iv.frameAt(2.0 + 1.7));

  const long click = iv.answer(3);
  EXPECT_EQ(iv.player().clip(), &iv.answerClips[2]);
  EXPECT_TRUE(iv.player().isPlaying());
  // 1 min 59.9 s when the time is stored, 2.78 s after the clip's end.
  iv.vc->timerMainMin = 1;
  // Gives about 53.11 s now and just under 59.9 s when the time is stored. The extra dt is a frame
  // of margin against reaching 60, which would roll the minute over. The expected 59 shows that
  // the seconds are cut off, not rounded.
  iv.vc->timerMainSec = 59.9f - static_cast<float>(c + 2.78 + iv.t.dt);

  const long fader = firstFrameWhere(
      iv, [&] { return iv.t.obj("SceneFader").activeSelf(); }, c + 2);
  EXPECT_EQ(fader - click, iv.frameAt(c + 1.0));
  EXPECT_EQ(iv.panel(2).alpha, 0.0f);
  EXPECT_EQ(iv.panel(3).alpha, 0.0f);
  EXPECT_TRUE(iv.vc->menu1hasPlayed && iv.vc->menu2hasPlayed);
  EXPECT_FALSE(iv.vc->menu3hasPlayed);  // block 3 never disarms itself

  const long loaded = firstFrameWhere(
      iv, [&] { return iv.inNextScene(); }, 3);
  // Measured from the click, although the search began at the fader: 6.78 s in all, of which 5.0 s
  // pass before the fader appears.
  EXPECT_EQ(loaded - click, iv.frameAt(c + 2.78));
  EXPECT_NE(iv.t.host.find("next"), nullptr);
  EXPECT_EQ(iv.t.host.prefs().getInt(keys::InterviewTimeMin), 1);
  EXPECT_EQ(iv.t.host.prefs().getInt(keys::InterviewTimeSec), 59);
}

TEST(InterviewEnd, SecondCallAfterTheLastAnswerRunsTheLastBlockAgain) {
  Interview iv(5.0, {1.0, 1.0, 4.0});
  iv.answer(1);
  iv.answer(2);
  iv.answer(3);
  iv.t.seconds(0.5);
  Clip late{"late", 0.2, ""};
  // A direct call runs no frame of its own, unlike the click in answer(), so the times count from
  // the next frame instead of lastFrame().
  const long call = static_cast<long>(iv.t.host.frameCount());  // the frame about to run
  iv.vc->waitThenPlay(&late);
  EXPECT_EQ(iv.player().clip(), &late);
  EXPECT_TRUE(iv.player().isPlaying());
  // Its own end comes long before the first one's at 6.78 s.
  const long fader = firstFrameWhere(
      iv, [&] { return iv.t.obj("SceneFader").activeSelf(); }, 3);
  EXPECT_EQ(fader - call, iv.frameAt(1.2));
  const long loaded = firstFrameWhere(
      iv, [&] { return iv.inNextScene(); }, 3);
  // The second wait counts from the fader's frame, not from the call; together they come to about
  // 2.98 s.
  EXPECT_EQ(loaded - fader, iv.frameAt(1.78));
}

TEST(InterviewClock, DropsTheExcessWhenAMinuteIsFull) {
  // Frames of 0.7 s: the frame that passes 60 s lands at 60.2, and the 0.2 s is dropped.
  Interview iv(5.0, {4.0, 4.0, 4.0}, 1.0 / 0.7);
  // 85 frames of 0.7 s make 59.5 s. The tolerance allows for rounding that builds up over 85 float
  // additions.
  iv.t.frame(85);
  EXPECT_EQ(iv.vc->timerMainMin, 0.0f);
  EXPECT_NEAR(iv.vc->timerMainSec, 59.5f, 1e-3);
  iv.t.frame();
  EXPECT_EQ(iv.vc->timerMainMin, 1.0f);
  EXPECT_EQ(iv.vc->timerMainSec, 0.0f);
  iv.t.frame();
  // Had the 0.2 s been carried over, this would read 0.9.
  EXPECT_NEAR(iv.vc->timerMainSec, 0.7f, 1e-4);
}

}  // namespace
}  // namespace trainer

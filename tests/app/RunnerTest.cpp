/*
 * Plays short trainee scripts through a Runner on a test host and checks the outcome, the printed
 * log lines and the state the host is left in. Small scenes built in code stand in for real
 * content, with scripts that open or replace controls after a while so that commands have to wait.
 * ScriptedRun ties this together: it parses the text, starts the runner in a scene and runs the
 * script, keeping the output for inspection. Many expected times are written as a frame number
 * over 72, because at normal time scale one frame lasts 1/72 s.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/Runner.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/PanelGroup.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"
#include "platform/UiCanvas.h"
#include "support/TestHost.h"
#include "support/Wiring.h"

namespace trainer::app {
namespace {

// Opens its panel group two seconds into the scene, so a click has to wait for it.
class LateOpener : public Script {
 public:
  Ref<PanelGroup> group;
  void update() override {
    // The 1e-6 absorbs rounding in the scene time. Without it, frame 144 could read just under 2.0
    // and the group would open one frame late.
    if (group && host().time() + 1e-6 >= 2.0) group->interactable = true;
  }
};

// Reports the headset input the scripted trainee gives, in the frame the scripts see it.
class InputProbe : public Script {
 public:
  // Taking the headset off and putting it on arrive as signals, so they are connected once here;
  // the touchpad is a pair of flags that has to be polled in update().
  void awake() override {
    own(host().headset().headsetTakenOff().connect([this] { log("headset taken off"); }));
    own(host().headset().headsetPutOn().connect([this] { log("headset put on"); }));
  }
  void update() override {
    if (host().headset().touchpadDown) log("touchpad down");
    if (host().headset().touchpadUp) log("touchpad up");
  }
};

// One second into the scene, puts a new, clickable button in the place of the one at Canvas/Swap.
class Swapper : public Script {
 public:
  bool swapped = false;
  void update() override {
    // The flag makes the swap happen once; without it every later frame would replace the button
    // again.
    if (swapped || host().time() + 1e-6 < 1.0) return;
    swapped = true;
    // The new child takes the old one's name, so the same path now leads to a different object
    // than the one a waiting click found at first.
    host().destroy(*host().find("Canvas/Swap"));
    host().find("Canvas")->createChild("Swap").addComponent<Button>().onClick().bind(
        [this] { log("new one"); });
  }
};

TextLabel& label(SceneObject& o, std::string text) {
  auto& l = o.addComponent<TextLabel>();
  l.text = std::move(text);
  return l;
}

// Puts controls for both the passing and the failing commands into one scene: working keys, a dead
// key, a toggle, a scene change, a hidden button, a late one and one that gets replaced. The error
// cases below quote these paths and texts, so changing one here changes the expected messages.
void buildStart(Host& h) {
  SceneObject& canvas = h.createObject("Canvas");
  label(canvas.createChild("Display"), "");
  label(canvas.createChild("Greeting"), "Hello\nWorld");
  SceneObject& keys = canvas.createChild("Keys");
  // The last key is a single letter of two UTF-8 bytes, so typing has to go by whole characters
  // and not by bytes.
  for (const char* ch : {"A", "B", "C", "\xC3\x9C"}) {
    SceneObject& key = keys.createChild(std::string("Key ") + ch);
    label(key.createChild("Label"), ch);
    // `ch` is captured by value and points at a string literal, so it stays valid after the loop.
    // The display is looked up by path at each press.
    key.addComponent<Button>().onClick().bind(
        [&h, ch] { h.find("Canvas/Display")->getComponent<TextLabel>()->text += ch; });
  }
  // A key that can never be pressed: "D" is seen but never clickable.
  SceneObject& dead = keys.createChild("Key D");
  // Here the label sits on the key itself, while the working keys carry it on a child object.
  label(dead, "D");
  dead.addComponent<Button>().interactable = false;

  // Stored as the integer 1 or 0, which is what the expect-pref cases compare with.
  canvas.createChild("Check").addComponent<Toggle>().onValueChanged().bind(
      [&h](bool on) { h.prefs().setInt("checked", on ? 1 : 0); });
  // Leaves one integer and one string behind before changing scene, so that a script can check
  // both kinds of stored value from the second scene.
  canvas.createChild("Go").addComponent<Button>().onClick().bind([&h] {
    h.prefs().setInt("went", 1);
    h.prefs().setString("where", "Second");
    h.loader().loadScene(1);
  });
  SceneObject& hidden = canvas.createChild("Hidden");
  hidden.addComponent<Button>();
  hidden.setActive(false);

  // The button below is itself enabled; the closed group above it is what holds a click back until
  // LateOpener opens it.
  SceneObject& late = canvas.createChild("Late");
  auto& group = late.addComponent<PanelGroup>();
  group.interactable = false;
  late.createChild("Open").addComponent<Button>().onClick().bind([&h] { h.log().write("opened"); });
  late.addComponent<LateOpener>().group = &group;

  // It starts out unclickable, so a click on it has to wait until Swapper puts the new button in
  // its place.
  canvas.createChild("Swap").addComponent<Button>().interactable = false;
  canvas.addComponent<Swapper>();

  // The rig has no PlayerEvents script, so only an `aim` that names its anchor works in this
  // scene.
  SceneObject& rig = h.createObject("Rig");
  rig.createChild("Left Hand").transform().localPosition = {0, 1, 0};
  rig.addComponent<InputProbe>();
  h.createObject("Target").transform().localPosition = {3, 1, 4};
}

void buildSecond(Host& h) { h.createObject("Marker"); }

// The build indices matter: the Go button loads scene 1 by number, and a run without a scene name
// starts in "Start".
std::vector<SceneEntry> testScenes() {
  SceneEntry start;
  start.buildIndex = 0;
  start.name = "Start";
  start.build = buildStart;
  SceneEntry second;
  second.buildIndex = 1;
  second.name = "Second";
  second.build = buildSecond;
  return {start, second};
}

// The runner is declared last and so destroyed first, while the host and the stream it was given
// still exist.
struct ScriptedRun {
  testing::TestHost t;
  std::ostringstream out;
  RunOptions options;
  std::unique_ptr<Runner> runner;

  ScriptedRun() { t.host.loader().setScenes(testScenes()); }

  // A script that does not parse ends with kExitUsage and its first error, before a runner is
  // made, so `runner` is then still null. Options and scenes have to be set before this call, as
  // the runner is built and started here.
  Outcome go(const std::string& text, const std::string& scene = {}) {
    std::vector<ScriptError> errors;
    const TraineeScript script = parseTraineeScript(text, "s.trainee", errors);
    if (!errors.empty()) return {kExitUsage, formatScriptError(script.name, errors.front())};
    runner = std::make_unique<Runner>(t.host, options, out);
    Outcome started = runner->start(scene);
    if (started.exitCode != kExitOk) return started;
    return runner->run(script);
  }
  // Matches whole lines only. The newline put in front of the output lets its very first line
  // match too, and a last line without a newline does not count.
  bool printed(const std::string& line) const {
    return ("\n" + out.str()).find("\n" + line + "\n") != std::string::npos;
  }
};

TEST(Runner, ScriptDrivesTheSceneToItsEnd) {
  ScriptedRun r;
  const Outcome o = r.go(
      "type ABC\xC3\x9C\n"
      "expect-text Canvas/Display ABC\xC3\x9C\n"
      "toggle Canvas/Check\n"
      "expect-pref checked 1\n"
      "click Canvas/Late/Open\n"
      "expect-text Canvas/Greeting Hello\\nWorld\n"
      "click Canvas/Go\n"
      "scene Second\n"
      "expect-pref went 1\n"
      "expect-pref where Second\n");
  ASSERT_EQ(o.exitCode, kExitOk) << o.message;
  EXPECT_EQ(r.t.host.loader().activeSceneName(), "Second");
  // Four keys, one frame each, then the toggle in the fifth frame.
  EXPECT_TRUE(r.printed("[   0.000] > type ABC\xC3\x9C")) << r.out.str();
  EXPECT_TRUE(r.printed(formatLogLine(4 / 72.0, "> toggle Canvas/Check"))) << r.out.str();
  // The late button opens in the first frame at or after 2 s and is clicked in the next one.
  const double opened = std::ceil(2.0 * 72 - 1e-6) / 72 + 1 / 72.0;
  // With 144 frames to 2 s, `opened` is 145/72, about 2.014 s. The echo and the button's own line
  // carry the same time, so the command is echoed when it presses and not when it begins to wait.
  EXPECT_TRUE(r.printed(formatLogLine(opened, "> click Canvas/Late/Open"))) << r.out.str();
  EXPECT_TRUE(r.printed(formatLogLine(opened, "opened"))) << r.out.str();
}

TEST(Runner, FailuresNameTheScriptLine) {
  struct Case {
    const char* script;
    const char* message;  // a part of the message
    double stoppedBy;     // scene time when the run gave up; negative: at once
  };
  const Case cases[] = {
      {"wait 0.5\nclick Canvas/Hidden\n",
       "s.trainee:2: click Canvas/Hidden: not clickable within 3 s: it is hidden", 3.5},
      {"click Canvas/Nowhere\n",
       "s.trainee:1: click Canvas/Nowhere: not clickable within 3 s: there is no object", 3},
      {"toggle Canvas/Go\n",
       "s.trainee:1: toggle Canvas/Go: not clickable within 3 s: it is a button; use click", 3},
      {"click Canvas/Check\n", "it is a toggle; use toggle", 3},
      {"point Canvas/Go\n",
       "s.trainee:1: point Canvas/Go: not clickable by pointing within 3 s: it lies on no canvas", 3},
      {"\n\ntype AZ\n", "s.trainee:3: type AZ: no clickable key labelled \"Z\" within 3 s", 3},
      {"type D\n", "(a key with that label is not clickable)", 3},
      {"scene Second\n", "s.trainee:1: scene Second: still in \"Start\": the run reached --max-seconds (10 s",
       10},
      {"scene Third\n", "s.trainee:1: scene Third: there is no scene of that name", -1},
      {"wait 4\nwait 7\nclick Canvas/Go\n", "s.trainee:2: the run reached --max-seconds", 10},
      {"wait 10\nclick Canvas/Go\n", "s.trainee:2: the run reached --max-seconds", 10},
      {"expect-pref nothing 0\n", "s.trainee:1: expect-pref nothing 0: the key is not set", -1},
      {"toggle Canvas/Check\nexpect-pref checked 2\n",
       "s.trainee:2: expect-pref checked 2: the key holds the integer 1", -1},
      {"toggle Canvas/Check\nexpect-pref checked one\n", "the key holds the integer 1", -1},
      {"click Canvas/Go\nexpect-pref where second\n",
       "s.trainee:2: expect-pref where second: the key holds the "
       "string \"Second\"",
       -1},
      {"expect-text Canvas/Greeting Hello World\n",
       "s.trainee:1: expect-text Canvas/Greeting Hello World: the text is \"Hello\\nWorld\"", -1},
      {"expect-text Canvas/Keys/Nope x\n", "there is no object at that path", -1},
      {"expect-text Rig x\n", "the object has no text label", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // A fresh run for each case, so that no stored key or toggled control carries over into the
    // next.
    ScriptedRun r;
    r.options.clickTimeout = 3;
    r.options.maxSeconds = 10;
    const Outcome o = r.go(c.script);
    EXPECT_EQ(o.exitCode, kExitFailed);
    EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
    if (c.stoppedBy >= 0) {
      // The run may stop up to two and a half frames late, about 0.035 s, but not early beyond
      // rounding.
      EXPECT_GE(r.runner->elapsed() + 1e-6, c.stoppedBy);
      EXPECT_LT(r.runner->elapsed(), c.stoppedBy + 2.5 / 72);
    } else {
      // These cases must fail without waiting for the timeout; 0.1 s is about seven frames, enough
      // for the toggle or click that comes before some of the expectations.
      EXPECT_LT(r.runner->elapsed(), 0.1);
    }
  }
}

TEST(Runner, AWaitingClickTakesTheControlThatReplacesTheOneItFound) {
  ScriptedRun r;
  const Outcome o = r.go("click Canvas/Swap\n");
  ASSERT_EQ(o.exitCode, kExitOk) << o.message;
  // The swap happens in the first frame at or after 1 s, which is frame 72, and the click lands
  // one frame later, at 73/72 s.
  EXPECT_TRUE(r.printed(formatLogLine(std::ceil(72 - 1e-6) / 72 + 1 / 72.0, "new one"))) << r.out.str();
}

// `point` aims from the head at the centre of a control, presses in one frame and releases in the
// next; a control whose centre another covers cannot be pointed at.
TEST(Runner, PointPressesAndReleasesAlongTheRayFromTheHead) {
  SceneEntry panel;
  panel.buildIndex = 0;
  panel.name = "Panel";
  panel.build = [](Host& h) {
    SceneObject& head = h.createObject("Head");
    // Head and canvas are at the same height, so the ray to a control at the canvas's centre runs
    // level.
    head.transform().localPosition = {0, 1.2f, 0};
    head.addComponent<Camera>();
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.2f, 2};
    canvas.addComponent<UiCanvas>();
    auto button = [&](const char* name, glm::vec2 centre, glm::vec2 size) {
      SceneObject& o = canvas.createChild(name);
      auto& r = o.addComponent<UiRect>();
      r.centre = centre;
      r.size = size;
      o.addComponent<Button>().onClick().bind([&h, name] { h.log().write(std::string("clicked ") + name); });
    };
    // Both share one centre and "Over" is added second, so it is what the ray meets. "Under" is
    // wider and shows on both sides, but that does not help, as only its centre is aimed at.
    button("Under", {0, 0}, {200, 100});
    button("Over", {0, 0}, {100, 100});
    // It spans 250 to 350 across, clear of the other two, which end at 100.
    button("Free", {300, 0}, {100, 100});
  };
  ScriptedRun r;
  r.t.host.loader().setScenes({panel});
  r.options.clickTimeout = 1;
  ASSERT_EQ(r.go("point Canvas/Free\n").exitCode, kExitOk);
  EXPECT_TRUE(r.printed("[   0.000] > point Canvas/Free")) << r.out.str();
  // The press falls in frame 0 and the release in frame 1; the click comes with the release.
  EXPECT_TRUE(r.printed(formatLogLine(1 / 72.0, "clicked Free"))) << r.out.str();

  ScriptedRun covered;
  covered.t.host.loader().setScenes({panel});
  covered.options.clickTimeout = 1;
  const Outcome o = covered.go("point Canvas/Under\n");
  EXPECT_EQ(o.exitCode, kExitFailed);
  EXPECT_NE(o.message.find("point Canvas/Under: not clickable by pointing within 1 s: the ray to its centre "
                           "meets Canvas/Over first"),
            std::string::npos)
      << o.message;
}

TEST(Runner, EndStopsTheScriptAndExpectationsPass) {
  ScriptedRun r;
  // The last expectation would fail, as that key is not set, so a good exit code shows that
  // nothing after "end" was run. The pair of quotes stands for an empty text.
  const Outcome o = r.go("wait 1\nexpect-text Canvas/Display \"\"\nend\nexpect-pref nothing 1\n");
  EXPECT_EQ(o.exitCode, kExitOk) << o.message;
  EXPECT_TRUE(r.printed(formatLogLine(72 / 72.0, "> end"))) << r.out.str();
}

TEST(Runner, HeadsetInputReachesTheScriptsInTheNextFrame) {
  ScriptedRun r;
  // Each command takes one frame, so the command at position k, counted from zero, acts at k/72 s:
  // "touchpad down" is the seventh and acts at 6/72 s.
  const Outcome o = r.go(
      "headset off\n"
      "headset on\n"
      "remote left on\n"
      "remote right on\n"
      "remote right off\n"
      "active-remote left\n"
      "touchpad down\n"
      "touchpad up\n");
  ASSERT_EQ(o.exitCode, kExitOk) << o.message;
  const HeadsetRuntime& headset = r.t.host.headset();
  EXPECT_TRUE(headset.headsetOn());
  EXPECT_TRUE(headset.leftRemoteConnected);
  EXPECT_FALSE(headset.rightRemoteConnected);
  EXPECT_EQ(headset.activeController, ControllerId::LeftRemote);
  EXPECT_FALSE(headset.touchpadDown);  // cleared after its frame
  EXPECT_TRUE(r.printed(formatLogLine(0, "headset taken off"))) << r.out.str();
  EXPECT_TRUE(r.printed(formatLogLine(1 / 72.0, "headset put on"))) << r.out.str();
  EXPECT_TRUE(r.printed(formatLogLine(6 / 72.0, "> touchpad down"))) << r.out.str();
  // The probe's line has the same time as the echo above, so the input is in place before the
  // scripts update in that frame.
  EXPECT_TRUE(r.printed(formatLogLine(6 / 72.0, "touchpad down"))) << r.out.str();
  EXPECT_TRUE(r.printed(formatLogLine(7 / 72.0, "touchpad up"))) << r.out.str();
}

// The angle in radians between where the anchor faces and where the target lies; the two must not
// be at the same position. Rounding can push the dot product slightly past 1, where acos gives
// NaN, hence the clamp.
float angleTo(const SceneObject& anchor, const SceneObject& target) {
  const glm::vec3 want = glm::normalize(target.transform().position() - anchor.transform().position());
  return std::acos(std::clamp(glm::dot(anchor.transform().forward(), want), -1.0f, 1.0f));
}

TEST(Runner, AimTurnsTheNamedAnchor) {
  ScriptedRun r;
  // The quotes keep the path with its space together as one argument.
  const Outcome o = r.go("aim \"Rig/Left Hand\" Target\n");
  ASSERT_EQ(o.exitCode, kExitOk) << o.message;
  EXPECT_LT(angleTo(r.t.obj("Rig/Left Hand"), r.t.obj("Target")), 1e-3f);

  // An element below a canvas: the anchor turns to its rectangle's centre, off the canvas's own.
  SceneEntry panel;
  panel.buildIndex = 0;
  panel.name = "Panel";
  panel.build = [](Host& h) {
    h.createObject("Hand").transform().localPosition = {0, 1, 0};
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.2f, 2};
    canvas.addComponent<UiCanvas>().size = {2000, 1400};
    auto& rect = canvas.createChild("Corner").addComponent<UiRect>();
    // Well away from the canvas's middle, so that an anchor turned to the canvas instead of the
    // element would fail the check below.
    rect.centre = {700, 500};
    rect.size = {100, 100};
  };
  ScriptedRun ui;
  ui.t.host.loader().setScenes({panel});
  ASSERT_EQ(ui.go("aim Hand Canvas/Corner\n").exitCode, kExitOk);
  const SceneObject& hand = ui.t.obj("Hand");
  const UiGeometry::Element* corner = ui.t.host.uiGeometry().find(ui.t.obj("Canvas/Corner"));
  ASSERT_NE(corner, nullptr);
  const glm::vec3 want = glm::normalize(corner->world.centre - hand.transform().position());
  EXPECT_GT(glm::dot(hand.transform().forward(), want), 1 - 1e-5f);
  // 700 canvas units to the side come out as 0.7 in the world, a scale of 0.001. This makes sure
  // that the direction compared above is not simply the canvas's own centre.
  EXPECT_NEAR(corner->world.centre.x, 0.7f, 1e-4f);

  ScriptedRun missing;
  const Outcome m = missing.go("aim Rig/Nobody Target\n");
  EXPECT_EQ(m.exitCode, kExitFailed);
  EXPECT_NE(m.message.find("no anchor object at Rig/Nobody"), std::string::npos) << m.message;
}

// `aim PATH` turns the anchor the pointer's ray leaves from at that moment: its origin follows
// whichever source changed last, the connected remote or the runtime's active controller type.
TEST(Runner, AimTurnsTheAnchorThePointerUses) {
  struct Case {
    const char* input;  // trainee commands before the aim
    const char* anchor;
  };
  // The third and fourth rows give the same two kinds of input in opposite order, and the later
  // one wins: the active controller in the third, the connected remote in the fourth. In the
  // fifth, the remote's disconnection is the last change and leads back to the head.
  const Case cases[] = {
      {"", "Rig/Head"},  // before the pointer's first frame: the head, as nothing is connected
      {"remote right on\n", "Rig/Right"},
      {"remote left on\nactive-remote right\n", "Rig/Right"},
      {"active-remote right\nremote left on\n", "Rig/Left"},
      {"remote left on\nremote left off\n", "Rig/Head"},
      {"active-remote left\nwait 0.5\n", "Rig/Left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScriptedRun r;
    // Replaces the usual scenes with a rig whose three anchors stand at different places, each
    // with its own direction to the chair.
    r.t.host.loader().setScenes({SceneEntry{0, "Rig", 0.5, {}, [](Host& h) {
                                              SceneObject& rig = h.createObject("Rig");
                                              SceneObject& left = rig.createChild("Left");
                                              SceneObject& right = rig.createChild("Right");
                                              SceneObject& head = rig.createChild("Head");
                                              left.transform().localPosition = {-1, 1, 0};
                                              right.transform().localPosition = {1, 1, 0};
                                              head.transform().localPosition = {0, 2, 0};
                                              // The anchors are wired into PlayerEvents by field
                                              // name; without that script `aim PATH` fails, as the
                                              // end of this test shows.
                                              testing::addScript(rig, "PlayerEvents",
                                                                 {{"m_LeftAnchor", Value{&left}},
                                                                  {"m_RightAnchor", Value{&right}},
                                                                  {"m_HeadAnchor", Value{&head}}});
                                              testing::addScript(h.createObject("Pointer"), "Pointer");
                                              h.createObject("Chair").transform().localPosition = {-2, 0, 5};
                                            }}});
    const Outcome o = r.go(std::string(c.input) + "aim Chair\n");
    ASSERT_EQ(o.exitCode, kExitOk) << o.message;
    for (const char* anchor : {"Rig/Left", "Rig/Right", "Rig/Head"}) {
      const bool aimed = angleTo(r.t.obj(anchor), r.t.obj("Chair")) < 1e-3f;
      // Compared both ways, so that turning one of the other two anchors as well would also fail.
      EXPECT_EQ(aimed, std::string(anchor) == c.anchor) << anchor;
    }
  }

  ScriptedRun none;
  const Outcome n = none.go("aim Target\n");
  EXPECT_EQ(n.exitCode, kExitFailed);
  EXPECT_NE(n.message.find("s.trainee:1: aim Target: no PlayerEvents script"), std::string::npos)
      << n.message;
}

TEST(Runner, StartsTheFirstSceneOrTheNamedOne) {
  struct Case {
    const char* scene;
    int exitCode;
    const char* active;
  };
  // A scene can be given by name or by build index, so "1" starts "Second". An unknown name or
  // number is a usage error and leaves no scene active.
  const Case cases[] = {{"", kExitOk, "Start"},
                        {"Second", kExitOk, "Second"},
                        {"1", kExitOk, "Second"},
                        {"7", kExitUsage, ""},
                        {"Third", kExitUsage, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    ScriptedRun r;
    // The script is empty, so the outcome depends on the start alone.
    const Outcome o = r.go("", c.scene);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.message;
    EXPECT_EQ(r.t.host.loader().activeSceneName(), c.active);
  }

  // A scene whose content does not validate stops the run before it begins.
  ScriptedRun broken;
  broken.t.host.loader().setScenes({SceneEntry{0, "Broken", 0.5,
                                               [](Host&, std::string& error) {
                                                 // The reason set here is looked for in the printed
                                                 // log below, while the outcome's message is checked
                                                 // for the scene's name.
                                                 error = "bad wiring";
                                                 return false;
                                               },
                                               buildSecond}});
  const Outcome o = broken.go("");
  EXPECT_EQ(o.exitCode, kExitUsage);
  EXPECT_NE(o.message.find("\"Broken\" could not be started"), std::string::npos) << o.message;
  EXPECT_TRUE(broken.printed("[   0.000] Scene \"Broken\" could not be loaded: bad wiring"))
      << broken.out.str();
}

TEST(Runner, UnscriptedRunFailsAtMaxSecondsAndStopFlagInterrupts) {
  ScriptedRun r;
  r.options.maxSeconds = 2;
  // Built by hand, since go() would run a script and this test needs runUnscripted().
  r.runner = std::make_unique<Runner>(r.t.host, r.options, r.out);
  ASSERT_EQ(r.runner->start().exitCode, kExitOk);
  const Outcome limit = r.runner->runUnscripted();
  EXPECT_EQ(limit.exitCode, kExitFailed);
  EXPECT_EQ(limit.message, "the run reached --max-seconds (2 s of scene time)");
  // Two seconds at 72 frames each, so the run stops exactly at the limit.
  EXPECT_EQ(r.t.host.frameCount(), 144u);

  ScriptedRun s;
  // The type is the one a signal handler may write to. It is already set before the start, so the
  // run gives up after the single frame counted below.
  volatile std::sig_atomic_t stop = 1;
  s.runner = std::make_unique<Runner>(s.t.host, s.options, s.out);
  s.runner->setStopFlag(&stop);
  ASSERT_EQ(s.runner->start().exitCode, kExitOk);
  const Outcome o = s.runner->runUnscripted();
  EXPECT_EQ(o.exitCode, kExitFailed);
  EXPECT_EQ(o.message, "the run was interrupted");
  EXPECT_EQ(s.t.host.frameCount(), 1u);
}

TEST(Runner, TimeScaleStretchesSceneTimeAndLogLinesKeepPrinting) {
  ScriptedRun r;
  r.options.timeScale = 2;
  // The wait counts scene time as well, so it is over after 36 frames, and the click then waits
  // for the group to open.
  const Outcome o = r.go("wait 1\nclick Canvas/Late/Open\n");
  ASSERT_EQ(o.exitCode, kExitOk) << o.message;
  // 2 s of scene time in 72 frames of 1/36 s each, then the click in the next frame.
  EXPECT_TRUE(r.printed(formatLogLine(73 / 36.0, "opened"))) << r.out.str();
  // The runner is gone; the host's later lines no longer reach its stream.
  r.runner.reset();
  // The stream belongs to ScriptedRun and outlives the runner, so it can still be searched for the
  // line that must not be there.
  r.t.host.log().write("after");
  EXPECT_FALSE(r.printed(formatLogLine(r.t.host.time(), "after")));
}

}  // namespace
}  // namespace trainer::app

/*
 * Runs a host frame by frame through TestHost and checks what can be seen from outside: the log,
 * the object tree, counters and return values. A test builds its scene in a callback, advances
 * time with frame, seconds or runUntil, and then compares. The small scripts defined here log or
 * count the moments they are called in, which turns the order of work inside a frame into
 * something to compare. Raw pointers taken during a build are good only while their object lives,
 * so tests that destroy objects hold a Ref or look the object up again.
 */
#include <gtest/gtest.h>

#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/SoundSource.h"
#include "platform/Toggle.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

// Records the moments of the frame in the log.
class Recorder : public Script {
 public:
  std::string tag = "r";
  void awake() override { log(tag + " awake"); }
  void start() override { log(tag + " start"); }
  void update() override { log(tag + " update"); }
  void lateUpdate() override { log(tag + " late"); }
  void onDestroy() override { log(tag + " destroyed"); }
};

// The routines log their steps beside the update and late lines, so the log shows between which
// moments of a frame each step resumed.
class RoutineProbe : public Script {
 public:
  Routine frames() {
    log("step 0");
    co_await nextFrame();
    log("step 1");
    co_await endOfFrame();
    log("step 2 eof");
  }
  Routine wait(double s) {
    co_await waitSeconds(s);
    log("waited " + std::to_string(host().frameCount()));
  }
  void update() override { log("update"); }
  void lateUpdate() override { log("late"); }
};

TEST(HostFrame, MomentsRunInOrder) {
  TestHost t;
  t.scene([](Host& h) {
    h.createObject("a").addComponent<Recorder>().tag = "a";
    h.createObject("b").addComponent<Recorder>().tag = "b";
  });
  // tag is set after construction but before awake: scripts are created after the build.
  t.frame();
  // Every moment finishes for both scripts before the next one begins, and within a moment the
  // scripts go in the order they were created.
  std::vector<std::string> expected{"a awake",  "b awake",  "a start", "b start",
                                    "a update", "b update", "a late",  "b late"};
  EXPECT_EQ(t.logLines(), expected);
}

TEST(HostRoutines, FirstStepRunsAtOnceAndWaitsOrder) {
  TestHost t;
  RoutineProbe* p = nullptr;
  t.scene([&](Host& h) { p = &h.createObject("p").addComponent<RoutineProbe>(); });
  t.frame();
  t.clearLog();
  // The body runs up to its first co_await inside this call, so step 0 is in the log before any
  // frame has run.
  p->startRoutine(p->frames());
  EXPECT_EQ(t.logLines(), std::vector<std::string>{"step 0"});
  t.frame();
  // A nextFrame wait ends after the updates and before the late updates. The endOfFrame wait begun
  // there ends in that same frame, after the late updates, so one frame carries the routine
  // through both remaining steps.
  std::vector<std::string> expected{"step 0", "update", "step 1", "late", "step 2 eof"};
  EXPECT_EQ(t.logLines(), expected);
}

TEST(HostRoutines, ZeroAndNegativeWaitsResumeNextFrame) {
  // Covers zero, a negative time, exactly one frame at 72 frames a second, and a long wait. The
  // negative one must act like zero, which is why the time run below is cut off at 0 before a
  // second is added.
  for (double s : {0.0, -1.0, 1.0 / 72.0, 3.0}) {
    TestHost t;
    RoutineProbe* p = nullptr;
    t.scene([&](Host& h) { p = &h.createObject("p").addComponent<RoutineProbe>(); });
    t.frame(5);
    p->startRoutine(p->wait(s));
    const auto startFrame = t.host.frameCount();
    t.seconds(std::max(s, 0.0) + 1.0);
    // Started between frames: the frame about to run is the next one.
    const auto expectedFrame = startFrame + (s <= 0 ? 0 : t.frameAt(s));
    EXPECT_TRUE(t.logged("waited " + std::to_string(expectedFrame))) << "wait " << s;
  }
}

TEST(HostRoutines, EndOfFrameWaitStartedInUpdateResumesThatFrame) {
  struct Eof : Script {
    bool started = false;
    Routine r() {
      co_await endOfFrame();
      log("eof " + std::to_string(host().frameCount()));
    }
    void update() override {
      // The routine starts in the update of frame 3 and stops at once at its wait. The end of
      // frame 3 is still to come and must resume it, so the log says 3 and not 4.
      if (!started && host().frameCount() == 3) {
        started = true;
        startRoutine(r());
      }
    }
  };
  TestHost t;
  t.scene([](Host& h) { h.createObject("e").addComponent<Eof>(); });
  t.frame(5);
  EXPECT_TRUE(t.logged("eof 3"));
}

// The same scene is entered in two ways, through the loader in the middle of a frame and by
// startScene between frames, and both must give the same log. Time that passed in the old scene,
// or in the rest of the frame that made the change, must not shorten the new scene's waits.
TEST(HostRoutines, WaitsOfANewSceneCountFromItsFirstFrameHoweverItStarts) {
  // Logs, in frames of its own scene (its first update is frame 0), when its waits end.
  struct SceneClock : Script {
    std::uint64_t first = 0;
    bool seen = false;
    std::shared_ptr<AsyncLoad> load;  // of a scene whose load time is 1 s
    std::string at() const { return std::to_string(host().frameCount() - first); }
    Routine oneFrame() {
      co_await waitSeconds(1.0 / 72.0);
      log("one frame waited at " + at());
    }
    void start() override {
      after(1.0f, [this] { log("one second at " + at()); });
      startRoutine(oneFrame());
      host().destroy(*host().find("doomed"), 1.0);
      load = host().loader().loadSceneAsync(2);
      // With activation held back the load stops at 0.9 and the scene stays, so update can log the
      // moment the loading itself is done without being replaced by scene 2.
      load->setAllowSceneActivation(false);
    }
    void update() override {
      // Taken once, in the first update, so at() gives 0 for that frame. Before this line has run
      // at() would return the host's total count, so nothing may log through it earlier.
      if (!seen) first = host().frameCount();
      seen = true;
      if (load && load->progress() >= 0.9f) {
        log("loaded at " + at());
        // Letting go of the handle makes the line appear once; the progress would still be at 0.9
        // in the next update.
        load.reset();
      }
    }
  };
  struct Doomed : Script {
    void onDestroy() override {
      // Reads the clock of another object, which must therefore still be alive when this one is
      // destroyed.
      log("destroyed at " + host().find("clock")->getComponent<SceneClock>()->at());
    }
  };
  for (bool throughLoader : {false, true}) {
    TestHost t;
    SceneEntry first;
    first.name = "first";
    first.build = [](Host& h) { h.createObject("old"); };
    SceneEntry second;
    second.buildIndex = 1;
    second.name = "second";
    second.build = [](Host& h) {
      h.createObject("clock").addComponent<SceneClock>();
      h.createObject("doomed").addComponent<Doomed>();
    };
    SceneEntry third;
    third.buildIndex = 2;
    third.name = "third";
    third.loadTime = 1.0;
    t.host.loader().setScenes({first, second, third});
    t.host.startScene(0);
    t.frame(3);
    if (throughLoader)
      t.host.loader().loadScene(1);  // takes effect in step 6 of the next frame
    else
      t.host.startScene(1);
    t.seconds(2);
    // The load is seen in step 2 of the frame whose step 3 ends the wait.
    const std::vector<std::string> expected{"one frame waited at 1", "loaded at 72", "one second at 72",
                                            "destroyed at 72"};
    EXPECT_EQ(t.logLines(), expected) << (throughLoader ? "loaded in step 6" : "started between frames");
  }
}

// A timer and an alpha tween are started on a child object, then interrupted in five ways. In each
// of them the timer must never fire and the host's list of routines must end up empty.
TEST(HostRoutines, DroppedWhenHiddenDestroyedOrSceneChanges) {
  enum class How { HideSelf, HideParent, Destroy, SceneChange, SceneChangeSurvived };
  for (How how : {How::HideSelf, How::HideParent, How::Destroy, How::SceneChange, How::SceneChangeSurvived}) {
    TestHost t;
    Script* s = nullptr;
    PanelGroup* g = nullptr;
    t.scene([&](Host& h) {
      auto& parent = h.createObject("parent");
      auto& child = parent.createChild("child");
      s = &child.addComponent<Script>();
      g = &child.addComponent<PanelGroup>();
    });
    int fired = 0;
    s->after(0.5f, [&] { ++fired; });
    g->alpha = 0;
    g->tweenAlpha(1, 1);
    // Two frames are far short of the half second the timer needs, so both the timer and the tween
    // are still under way when they are interrupted.
    t.frame(2);
    switch (how) {
      case How::HideSelf:
        t.obj("parent/child").setActive(false);
        break;
      case How::HideParent:
        t.obj("parent").setActive(false);
        break;
      case How::Destroy:
        t.host.destroy(t.obj("parent"));
        break;
      case How::SceneChange:
        t.scene([](Host&) {}, "other");
        break;
      case How::SceneChangeSurvived:
        t.host.keepAcrossScenes(t.obj("parent"));
        t.scene([](Host&) {}, "other");
        break;
    }
    // The group is gone after a destroy or a plain scene change, so its alpha may be read only in
    // the other cases. The 0 used here is never compared with anything.
    const float alphaThen = (how == How::Destroy || how == How::SceneChange) ? 0 : g->alpha;
    if (how == How::HideSelf || how == How::HideParent) {
      t.seconds(2);
      // Shown again later: nothing comes back.
      t.obj("parent").setActive(true);
      // Both objects are switched on, so one piece of code serves the case that hid the child and
      // the case that hid its parent.
      t.obj("parent/child").setActive(true);
      t.seconds(2);
      EXPECT_FLOAT_EQ(g->alpha, alphaThen);
    } else {
      t.seconds(2);
    }
    EXPECT_EQ(fired, 0) << static_cast<int>(how);
    EXPECT_EQ(t.host.routineCount(), 0u) << static_cast<int>(how);
    if (how == How::SceneChangeSurvived) {
      EXPECT_FLOAT_EQ(g->alpha, alphaThen);
      // Only what the old scene started is gone: the survivor takes new work.
      s->after(0.1f, [&] { ++fired; });
      t.seconds(0.5);
      EXPECT_EQ(fired, 1);
    }
  }
}

TEST(HostObjects, HandlesToDestroyedObjectsReadEmpty) {
  TestHost t;
  Ref<SceneObject> obj;
  Ref<PanelGroup> group;
  Ref<Script> script;
  t.scene([&](Host& h) {
    auto& o = h.createObject("o");
    obj = o;
    group = &o.addComponent<PanelGroup>();
    script = &o.createChild("c").addComponent<Script>();
  });
  EXPECT_TRUE(obj && group && script);
  // Destroying the parent empties the handle to its component and the one to its child's script as
  // well. This holds at once, before the next frame, so code later in the same frame can rely on
  // testing a Ref.
  t.host.destroy(*obj);
  EXPECT_FALSE(obj);
  EXPECT_FALSE(group);
  EXPECT_FALSE(script);
  EXPECT_EQ(t.host.find("o"), nullptr);
  t.frame();
  EXPECT_FALSE(obj);
}

TEST(HostObjects, WorldPoseComposesEveryParent) {
  TestHost t;
  Transform* leaf = nullptr;
  Transform* middle = nullptr;
  t.scene([&](Host& h) {
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    auto& root = h.createObject("root");
    root.transform().localPosition = {1, 0, 0};
    root.transform().localRotation = quarter;
    auto& mid = root.createChild("mid");
    mid.transform().localPosition = {0, 0, 1};
    mid.transform().localRotation = quarter;
    mid.transform().localScale = glm::vec3(2);
    auto& end = mid.createChild("end");
    end.transform().localPosition = {1, 0, 0};
    middle = &mid.transform();
    leaf = &end.transform();
  });
  // mid: (1,0,0) + a quarter turn of (0,0,1); end: mid + a half turn of twice (1,0,0).
  const glm::vec3 mid = middle->position(), end = leaf->position(), forward = leaf->forward();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(mid[k], glm::vec3(2, 0, 0)[k], 1e-5f);
    EXPECT_NEAR(end[k], glm::vec3(0, 0, 0)[k], 1e-5f);
    EXPECT_NEAR(forward[k], glm::vec3(0, 0, -1)[k], 1e-5f);
  }
  // The position given is in the world, so the parents' turn and scale have to be undone: with
  // mid's scale of 2, a world height of 1 is a local one of 0.5.
  leaf->setPosition({0, 1, 0});
  EXPECT_NEAR(leaf->position().y, 1.0f, 1e-5f);
}

TEST(HostObjects, DelayedDestroy) {
  TestHost t;
  Ref<SceneObject> obj;
  t.scene([&](Host& h) { obj = h.createObject("o"); });
  t.host.destroy(*obj, 1.0);
  // The object must outlast 0.99 s and be gone at 1.04 s, which brackets the delay of one second
  // within a few frames.
  t.seconds(0.99);
  EXPECT_TRUE(obj);
  t.seconds(0.05);
  EXPECT_FALSE(obj);
}

// Host passes that run callbacks over their own lists: an onDestroy that asks for a delayed
// destroy and starts a routine grows the very lists the pass is walking.
namespace hooks {

// Starts a routine on "R" and asks for "Y" to go in half a second, as it is destroyed.
struct Hook : Script {
  void onDestroy() override {
    // Either lookup can come back null, for instance while the whole host is being taken down, so
    // both are tested.
    if (SceneObject* y = host().find("Y")) host().destroy(*y, 0.5);
    if (SceneObject* r = host().find("R"))
      r->getComponent<Script>()->startRoutine(ran(r->getComponent<Script>()));
  }
  // Static, with the script passed in: the Hook is being destroyed when the routine starts, and a
  // member routine would resume in the next frame through a pointer to it. The parameter is kept
  // in the routine's own frame and points at the script on R, which lives on.
  static Routine ran(Script* by) {
    co_await nextFrame();
    by->log("routine ran");
  }
};

// Destroys its target when the routine holding it goes.
struct Guard {
  Ref<SceneObject> target;
  ~Guard() {
    if (target) target->host().destroy(*target);
  }
};
// The loop never ends by itself, so the guard's destructor runs only when the host throws the
// routine away. That places the destroy of the target inside whatever host pass drops the routine.
Routine guarding(Ref<SceneObject> target) {
  Guard guard{target};
  for (;;) co_await nextFrame();
}

// Hides its own object in update or late in the frame, once asked.
struct Hider : Script {
  enum class When { Never, Update, Late } when = When::Never;
  void update() override {
    if (when == When::Update) object().setActive(false);
  }
  void lateUpdate() override {
    if (when == When::Late) object().setActive(false);
  }
};

}  // namespace hooks

TEST(HostObjects, HooksThatDestroyLaterAndStartRoutinesDuringHostPasses) {
  enum class Pass { DelayedDestroy, DroppedRoutine, Sweep, HostGoing };
  // X is destroyed from four places: by its own timer, when hiding O in update drops the guarding
  // routine, when hiding it late does, and while the host itself is destroyed. Each time X's hook
  // adds a timer and a routine during the pass.
  for (Pass pass : {Pass::DelayedDestroy, Pass::DroppedRoutine, Pass::Sweep, Pass::HostGoing}) {
    SCOPED_TRACE(static_cast<int>(pass));
    auto t = std::make_unique<TestHost>();
    hooks::Hider* hider = nullptr;
    t->scene([&](Host& h) {
      h.createObject("X").addComponent<hooks::Hook>();
      h.createObject("Y");
      h.createObject("R").addComponent<Script>();
      hider = &h.createObject("O").addComponent<hooks::Hider>();
    });
    t->frame();
    SceneObject& x = t->obj("X");
    // Two timers, so the pass walks on past the one whose hook grew the list; the routine
    // holding the guard is the only one, so the hook's routine grows that list.
    if (pass == Pass::DelayedDestroy) {
      t->host.destroy(x, 0.1);
      t->host.destroy(x, 0.1);
    } else {
      hider->startRoutine(hooks::guarding(x));
    }
    if (pass == Pass::DroppedRoutine) hider->when = hooks::Hider::When::Update;
    if (pass == Pass::Sweep) hider->when = hooks::Hider::When::Late;
    if (pass == Pass::HostGoing) {
      // With the host gone there is nothing left to ask, so this case passes if the teardown gets
      // through the hook and the guard without a crash.
      t.reset();
      continue;
    }
    ASSERT_TRUE(t->runUntil([&] { return t->host.find("X") == nullptr; }, 1));
    // Y was given half a second when X went, so it must still be there now and be gone after
    // another 0.6 s. That shows the timer added during the pass was kept, and the log line below
    // shows the same for the routine.
    EXPECT_NE(t->host.find("Y"), nullptr);
    t->seconds(0.6);
    EXPECT_EQ(t->host.find("Y"), nullptr);
    EXPECT_TRUE(t->logged("routine ran"));
  }
}

TEST(HostObjects, ScriptOnHiddenObjectIsCreatedWhenShown) {
  TestHost t;
  t.scene([](Host& h) {
    auto& o = h.createObject("o");
    o.setActive(false);
    o.addComponent<Recorder>();
  });
  t.frame(2);
  EXPECT_TRUE(t.logLines().empty());
  // The awake call happens inside setActive, before any frame. The start call waits for the next
  // frame, where it comes ahead of the first update.
  t.obj("o").setActive(true);
  EXPECT_EQ(t.logLines(), std::vector<std::string>{"r awake"});
  t.frame();
  std::vector<std::string> expected{"r awake", "r start", "r update", "r late"};
  EXPECT_EQ(t.logLines(), expected);
}

TEST(HostEvents, UnsubscribeOrDestroyDuringDispatch) {
  Event<int> ev;
  std::vector<std::string> calls;
  Connection a, b, c;
  a = ev.sink().connect([&](int) {
    calls.push_back("a");
    a.reset();  // itself
    b.reset();  // a later one: not called in this dispatch
  });
  b = ev.sink().connect([&](int) { calls.push_back("b"); });
  c = ev.sink().connect([&](int) {
    calls.push_back("c");
    // The connection is a local variable and ends with this call, so d is never reached, neither
    // in this dispatch nor in a later one.
    auto d = ev.sink().connect([&](int) { calls.push_back("d"); });  // added and dropped during dispatch
  });
  ev.fire(1);
  ev.fire(2);
  // The first fire calls a, which drops itself and b, and then c. The second finds only c.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "c"}));

  // A handler that destroys the object owning other listeners.
  TestHost t;
  Event<> shared;
  int secondCalls = 0;
  t.scene([&](Host& h) {
    auto& o1 = h.createObject("one").addComponent<Script>();
    auto& o2 = h.createObject("two").addComponent<Script>();
    o1.own(shared.sink().connect([&h] { h.destroy(*h.find("two")); }));
    o2.own(shared.sink().connect([&] { ++secondCalls; }));
  });
  // The first listener destroys the object whose script owns the second connection. That
  // connection must end at once, in the middle of the dispatch, so the second listener is not
  // called and one connection remains.
  shared.fire();
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(shared.size(), 1u);
}

TEST(HostUi, Clickability) {
  struct Case {
    const char* name;
    std::function<void(TestHost&)> arrange;
    bool clickable;
  };
  std::vector<Case> cases{
      {"plain", [](TestHost&) {}, true},
      {"hidden parent", [](TestHost& t) { t.obj("panel").setActive(false); }, false},
      {"group not interactable", [](TestHost& t) { t.get<PanelGroup>("panel").interactable = false; }, false},
      {"group not blocking", [](TestHost& t) { t.get<PanelGroup>("panel").blocksRaycasts = false; }, false},
      {"invisible but interactable", [](TestHost& t) { t.get<PanelGroup>("panel").alpha = 0; }, true},
      {"button disabled", [](TestHost& t) { t.get<Button>("panel/b").setEnabled(false); }, false},
      {"button not interactable", [](TestHost& t) { t.get<Button>("panel/b").interactable = false; }, false},
  };
  // Each case gets a host of its own, so one arrangement cannot carry over into the next. The
  // click's return value and the count of handler calls are both checked, since a click could be
  // reported without reaching the handler. An alpha of 0 does not stop a click.
  for (const auto& c : cases) {
    TestHost t;
    int clicks = 0;
    t.scene([&](Host& h) {
      auto& panel = h.createObject("panel");
      panel.addComponent<PanelGroup>();
      panel.createChild("b").addComponent<Button>().onClick().bind([&] { ++clicks; });
    });
    c.arrange(t);
    EXPECT_EQ(t.click("panel/b"), c.clickable) << c.name;
    EXPECT_EQ(clicks, c.clickable ? 1 : 0) << c.name;
  }
}

// The reason names the first thing in the way, from the control outwards.
TEST(HostUi, WhyNotClickableNamesWhatIsInTheWay) {
  TestHost t;
  t.scene([](Host& h) {
    auto& outer = h.createObject("outer");
    outer.addComponent<PanelGroup>();
    auto& inner = outer.createChild("inner");
    inner.addComponent<PanelGroup>();
    inner.createChild("b").addComponent<Button>();
  });
  auto& button = t.get<Button>("outer/inner/b");
  // The reason, and the quick answer that builds none, come from one rule.
  auto why = [&] {
    auto reason = t.host.whyNotClickable(button);
    EXPECT_EQ(t.host.isClickable(button), !reason);
    return reason;
  };
  // The obstacles are added from the outside in and none is removed, so each new reason has to
  // take the place of the one before. Being hidden comes ahead of them all, even though it is the
  // outermost object that is switched off.
  EXPECT_EQ(why(), std::nullopt);
  t.get<PanelGroup>("outer").blocksRaycasts = false;
  EXPECT_EQ(why(), "its group at outer does not block raycasts");
  t.get<PanelGroup>("outer/inner").interactable = false;
  EXPECT_EQ(why(), "its group at outer/inner is not interactable");
  button.interactable = false;
  EXPECT_EQ(why(), "it is not interactable");
  button.setEnabled(false);
  EXPECT_EQ(why(), "it is disabled");
  t.obj("outer").setActive(false);
  EXPECT_EQ(why(), "it is hidden");
}

TEST(HostUi, BindingsRunBeforeListenersAndTintFollowsInteractable) {
  TestHost t;
  std::vector<std::string> order;
  Connection listener;
  t.scene([&](Host& h) {
    auto& panel = h.createObject("panel");
    panel.addComponent<PanelGroup>();
    auto& toggle = panel.createChild("t").addComponent<Toggle>();
    // Connected before either binding is made and still expected last, so the order cannot come
    // from the order of registration.
    listener =
        toggle.onValueChanged().connect([&](bool on) { order.push_back(on ? "code on" : "code off"); });
    toggle.onValueChanged().bind([&](bool) { order.push_back("scene 1"); });
    toggle.onValueChanged().bind([&](bool) { order.push_back("scene 2"); });
  });
  EXPECT_TRUE(t.click("panel/t"));
  EXPECT_EQ(order, (std::vector<std::string>{"scene 1", "scene 2", "code on"}));
  auto& toggle = t.get<Toggle>("panel/t");
  toggle.colors.disabledColor = Color32{255, 0, 0, 255}.toColor();
  EXPECT_EQ(toggle.shownTint(), toggle.colors.normalColor);
  t.get<PanelGroup>("panel").interactable = false;
  // The toggle's own flag is untouched; the group above it alone changes the tint. Comparing as
  // Color32 brings both sides to whole 8-bit values, so small float differences do not matter.
  EXPECT_EQ(Color32::from(toggle.shownTint()), (Color32{255, 0, 0, 255}));
}

TEST(HostScenes, AsyncLoadHeldAtGateAndLastRequestWins) {
  TestHost t;
  std::shared_ptr<AsyncLoad> load;
  auto entry = [](int i, std::string name, double loadTime) {
    SceneEntry e;
    e.buildIndex = i;
    e.name = std::move(name);
    e.loadTime = loadTime;
    e.build = [i](Host& h) { h.createObject("root" + std::to_string(i)); };
    return e;
  };
  t.host.loader().setScenes({entry(0, "zero", 0.5), entry(1, "one", 0.5), entry(2, "two", 0.5)});
  t.host.startScene(0);
  load = t.host.loader().loadSceneAsync(1);
  load->setAllowSceneActivation(false);
  // Three seconds are far more than the load time of 0.5 s, so the gate alone is what still holds
  // the load at 0.9.
  t.seconds(3);
  EXPECT_FLOAT_EQ(load->progress(), 0.9f);
  EXPECT_FALSE(load->isDone());
  EXPECT_EQ(t.host.loader().activeSceneName(), "zero");

  // In one frame: the gate opens, then a synchronous load of "two" is asked for last.
  t.host.queueInput([&] {
    load->setAllowSceneActivation(true);
    t.host.loader().loadScene(2);
  });
  t.frame();
  EXPECT_TRUE(load->isDone());
  EXPECT_EQ(t.host.loader().activeSceneName(), "two");
  EXPECT_NE(t.host.find("root2"), nullptr);
  EXPECT_EQ(t.host.find("root0"), nullptr);

  // An unknown scene is logged and changes nothing.
  t.host.loader().loadScene(9);
  t.frame();
  EXPECT_EQ(t.host.loader().activeSceneName(), "two");
  EXPECT_TRUE(t.logged("Scene with build index 9 is not in the scene list"));
}

// Destroys its object as it is created, as a duplicate of a kept object does.
class SelfDestroyer : public Script {
 public:
  void awake() override { host().destroy(object()); }
};

// A scene started between frames whose scripts destroy objects as they wake leaves no trace of
// them once their memory goes (the sanitizer build sees any use after it).
TEST(HostScenes, ObjectsDestroyedAsASceneStartsAreForgotten) {
  TestHost t;
  t.scene([](Host& h) {
    h.createObject("gone").addComponent<SelfDestroyer>();
    h.createObject("stays").addComponent<Recorder>();
  });
  // The object is out of reach as soon as the scene has started, before any frame has run. The
  // next scene also starts without a frame in between, and the frame after it would run into any
  // entry still pointing at the destroyed object.
  EXPECT_EQ(t.host.find("gone"), nullptr);
  t.scene([](Host& h) { h.createObject("next").addComponent<Recorder>().tag = "next"; });
  t.frame();
  EXPECT_TRUE(t.logged("next update"));
}

TEST(HostScenes, SurvivorsKeepTheirState) {
  struct Counter : Script {
    int frames = 0;
    void update() override { ++frames; }
  };
  TestHost t;
  Counter* counter = nullptr;
  t.scene([&](Host& h) {
    auto& keep = h.createObject("parent").createChild("keep");
    counter = &keep.addComponent<Counter>();
    // Only the child is kept: it has to come loose from its parent, which goes with the old scene.
    h.keepAcrossScenes(keep);
    h.createObject("gone");
    // A destroy is the host's timer, not the scene's work: it outlives the change.
    auto& doomed = h.createObject("doomed");
    h.keepAcrossScenes(doomed);
    h.destroy(doomed, 1.0);
  });
  t.frame(3);
  t.scene([](Host& h) { h.createObject("fresh"); }, "next");
  t.frame(2);
  EXPECT_EQ(t.host.find("parent"), nullptr);
  EXPECT_EQ(t.host.find("gone"), nullptr);
  ASSERT_NE(t.host.find("keep"), nullptr);
  // Three frames before the change and two after it: the script is the same instance, and its
  // count goes on from where it was.
  EXPECT_EQ(counter->frames, 5);
  ASSERT_NE(t.host.find("doomed"), nullptr);
  // Five frames have run so far. At 72 frames a second that leaves 67 more, after which frames 0
  // to 71 are done and the next is the one at 1 s.
  t.frame(static_cast<int>(t.frameAt(1.0)) - 5);  // up to the frame before the one at 1 s
  EXPECT_NE(t.host.find("doomed"), nullptr);
  t.frame();
  EXPECT_EQ(t.host.find("doomed"), nullptr);
}

// Where a front end plays the clips, a player prepares on its word as well as after its own time,
// and a clip that never gets the word is not waited for past the limit.
TEST(HostMedia, APlayerWaitsForTheFrontEndsWordOrItsLimit) {
  const Clip intro{"Intro", 10.0, "intro.webm"};
  // The frame counts follow from 72 frames a second: 0.25 s is 18 frames and the limit of 4 s is
  // 288. A word after 5 frames does not shorten the 18, so the player needs both its own time and
  // the word, or else the limit.
  const struct {
    const char* what;
    double prepareTime, wait;
    int wordAfterFrames;  // -1: no word
    int preparedAfterFrames;
  } cases[] = {
      {"no front end: its own time", 0.25, 0, -1, 18}, {"no front end, no time: the next frame", 0, 0, -1, 1},
      {"a word within its own time", 0.25, 4, 5, 18},  {"a word after it", 0.25, 4, 100, 101},
      {"a word before it prepares", 0, 4, 0, 1},       {"no word: the limit", 0, 4, -1, 288},
  };
  for (const auto& c : cases) {
    TestHost t;
    t.host.setClipMediaWait(c.wait);
    ClipPlayer* player = nullptr;
    t.scene([&](Host& h) {
      player = &h.createObject("Player").addComponent<ClipPlayer>();
      player->prepareTime = c.prepareTime;
      player->setClip(&intro);
      player->play();
    });
    int frames = 0;
    for (; !player->isPrepared() && frames < 1000; ++frames) {
      // The word is given before the frame runs, so one that comes after 100 frames takes effect
      // in frame 101. The cap of 1000 in the loop turns a player that never prepares into a failed
      // count instead of an endless test.
      if (frames == c.wordAfterFrames) player->mediaReady();
      t.frame();
    }
    EXPECT_EQ(frames, c.preparedAfterFrames) << c.what;
    EXPECT_TRUE(player->isPlaying()) << c.what << ": the play asked for starts once prepared";
    EXPECT_EQ(player->playCount(), 1) << c.what;
  }
}

TEST(HostMedia, TheWordHoldsForTheClipItWasGivenFor) {
  const Clip first{"First", 5.0, "first.webm"}, second{"Second", 5.0, "second.webm"};
  TestHost t;
  t.host.setClipMediaWait(4);
  ClipPlayer* player = nullptr;
  t.scene([&](Host& h) { player = &h.createObject("Player").addComponent<ClipPlayer>(); });
  player->setClip(&first);
  player->mediaReady();
  player->setClip(&second);
  player->prepare();
  // Ten frames are far below the 4 s limit, so the limit cannot be what decides here. A player
  // that carried the first clip's word over to the second would have a chance to show as prepared.
  t.frame(10);
  EXPECT_FALSE(player->isPrepared()) << "the word was about the first clip";
  player->mediaReady();
  t.frame();
  EXPECT_TRUE(player->isPrepared());
}

// A looping clip wraps by the remainder in one step: a length far below a frame (whose repeated
// subtraction would never end, the position being too large to change) costs no more than any.
TEST(HostMedia, ALoopingPlayerWrapsByTheRemainderWhateverTheLength) {
  // Four frames of 0.25 s make 1.0 s, and 1.0 less three lengths of 0.3 leaves 0.1; three frames
  // of 0.5 s stay inside the length of 2.0 at 1.5. A position of -1 means that no exact value is
  // compared, only that it lies from 0 up to, but not including, the length.
  const struct {
    double length, frameTime;
    int frames;
    double position;
  } cases[] = {{0.3, 0.25, 4, 0.1}, {1e-30, 1.0 / 72, 3, -1}, {1e-9, 0.1, 1, -1}, {2.0, 0.5, 3, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Clip clip{"Tiny", c.length, ""};
    // TestHost takes frames per second, so the frame time is turned over: 0.25 s becomes 4.
    TestHost t(1.0 / c.frameTime);
    ClipPlayer* player = nullptr;
    t.scene([&](Host& h) {
      player = &h.createObject("Player").addComponent<ClipPlayer>();
      player->isLooping = true;
      player->setClip(&clip);
      player->play();
    });
    t.frame();  // prepares, then plays from the next frame on
    t.frame(c.frames);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_GE(player->position(), 0.0);
    EXPECT_LT(player->position(), c.length);
    if (c.position >= 0) {
      EXPECT_NEAR(player->position(), c.position, 1e-9);
    }
  }
}

TEST(HostMedia, ASoundThatPlaysOnAwakePlaysOnceItsObjectFirstBecomesActive) {
  TestHost t;
  t.scene([](Host& h) {
    auto sound = [](SceneObject& o, bool onAwake) -> SoundSource& {
      auto& s = o.addComponent<SoundSource>();
      s.playOnAwake = onAwake;
      return s;
    };
    sound(h.createObject("Music"), true);
    sound(h.createObject("Plain"), false);
    sound(h.createObject("Off"), true).setEnabled(false);
    SceneObject& later = h.createObject("Later");
    sound(later.createChild("Sound"), true);
    later.setActive(false);
  });
  const auto plays = [&](const char* path) { return t.get<SoundSource>(path).playCount(); };
  // No frame has run yet: the source starts to play as the scene starts. The flag is set after
  // addComponent, so the start must wait until the build is done, or Music would be missed and Off
  // would play.
  EXPECT_EQ(plays("Music"), 1);
  EXPECT_TRUE(t.get<SoundSource>("Music").isPlaying());
  EXPECT_EQ(plays("Plain"), 0);
  EXPECT_EQ(plays("Off"), 0) << "a disabled source stays silent";
  EXPECT_EQ(plays("Later/Sound"), 0) << "its object is not active yet";
  t.frame();
  t.obj("Later").setActive(true);
  // Activating the parent is enough to start the child's sound, and it happens inside the call.
  EXPECT_EQ(plays("Later/Sound"), 1);
  t.obj("Later").setActive(false);
  t.obj("Later").setActive(true);
  EXPECT_EQ(plays("Later/Sound"), 1) << "only the first activation plays it";

  t.host.keepAcrossScenes(t.obj("Music"));
  t.scene([](Host& h) { h.createObject("Fresh"); }, "next");
  t.frame();
  EXPECT_EQ(plays("Music"), 1) << "a survivor does not start again in the next scene";
}

}  // namespace
}  // namespace trainer

namespace trainer {
namespace {

// The new scene has the same name as the running one, so the name could not tell them apart; the
// objects do. Validation has to come before the old scene is taken down and before build is
// called, otherwise "kept" would be lost or "new" would appear. The error text that validate fills
// in ends up in the log line.
TEST(HostScenes, AFailedValidationKeepsTheSceneRunning) {
  testing::TestHost t;
  t.scene([](Host& h) { h.createObject("kept"); }, "same");
  SceneEntry broken;
  broken.name = "same";
  broken.validate = [](Host&, std::string& error) {
    error = "broken file";
    return false;
  };
  broken.build = [](Host& h) { h.createObject("new"); };
  EXPECT_FALSE(t.host.startScene(broken));
  EXPECT_NE(t.host.find("kept"), nullptr);
  EXPECT_EQ(t.host.find("new"), nullptr);
  EXPECT_TRUE(t.logged("Scene \"same\" could not be loaded: broken file"));
}

}  // namespace
}  // namespace trainer

#pragma once
// The restaurant scenario scene built in code: both players, the twenty question panels, the
// spheres, the voice-overs, the switchable answer buttons and the scene fader, wired into the
// controller through the script registry the way the content loader wires a scene file. Answers
// go through the registered `waitThenPlay` binding.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Button.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/Renderer.h"
#include "platform/SoundSource.h"
#include "scenario/VideoControllerTamwickSampel.h"
#include "support/RunUntil.h"
#include "support/TestHost.h"
#include "support/Wiring.h"

namespace trainer::testing {

class RestaurantScene {
 public:
  // Panel object names and the controller fields they are wired to, in field order.
  static constexpr const char* kPanels[20] = {"1",  "1A", "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                              "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
  static constexpr const char* kPanelFields[20] = {
      "ONE_panelGroup",     "ONE_A_panelGroup",     "TWO_panelGroup",      "THREE_panelGroup",
      "FOUR_panelGroup",    "FIVE_panelGroup",      "SIX_panelGroup",      "SEVEN_panelGroup",
      "EIGHT_panelGroup",   "NINE_panelGroup",      "TEN_panelGroup",      "ELEVEN_panelGroup",
      "TWELVE_panelGroup",  "THIRTEEN_panelGroup",  "FOURTEEN_panelGroup", "FIFTEEN_panelGroup",
      "SIXTEEN_panelGroup", "SEVENTEEN_panelGroup", "EIGHTEEN_panelGroup", "NINETEEN_panelGroup"};
  static constexpr const char* kVoices[13] = {"VO_5",  "VO_7",  "VO_8",  "VO_9",  "VO_10", "VO_12", "VO_13",
                                              "VO_14", "VO_15", "VO_16", "VO_17", "VO_18", "VO_19"};
  static constexpr const char* kSpheres[12] = {
      "VideoSphere1",    "VideoSphere2", "whiteSphere", "whiteSphere2", "whiteSphere3", "darkSphere",
      "EmptyTraySphere", "CupSphere",    "BreadSphere", "SidesSphere",  "MeatSphere",   "SidesMaskOUTSphere"};
  // The overlays that segments fade, apart from VideoSphere1.
  static constexpr const char* kOverlays[6] = {"darkSphere", "EmptyTraySphere", "CupSphere",
                                               "MeatSphere", "SidesSphere",     "BreadSphere"};
  struct SwitchableButton {
    const char* field;
    const char* panel;
    const char* name;
    std::string path() const { return std::string("Canvas/") + panel + "/" + name; }
  };
  static constexpr SwitchableButton kButtons[6] = {{"button8C", "8", "8C"},    {"button13A", "13", "13A"},
                                                   {"button13B", "13", "13B"}, {"button13C", "13", "13C"},
                                                   {"button15A", "15", "15A"}, {"button17A", "17", "17A"}};
  static constexpr const char* kIdleLoops[6] = {"IdleLoop",         "IdleLoop2",         "IdleLoopDARKNESS",
                                                "IdleLoopWaxPaper", "IdleLoopMeatScale", "intro"};
  // Answer clips of route steps: long enough that the idle player restarts after its reload.
  static constexpr double kClip = 4.0;

  TestHost t;
  VideoControllerTamwickSampel* ctl = nullptr;
  double introLength = 2.0;
  double prepareTime = 0;
  std::function<void(Host&)> tweak;  // runs at the end of the scene build
  std::function<void()> onFrame;     // runs after every frame the helpers run
  std::set<std::string> wired;       // the field names wired through the registry

  ClipRef clip(const std::string& name, double length) {
    clips_.push_back(Clip{name, length, ""});
    return &clips_.back();
  }

  void build() {
    SceneEntry next;
    next.buildIndex = 4;
    next.name = "4. Bonus Point Scene";
    next.build = [](Host& h) { h.createObject("Bonus"); };
    t.host.loader().setScenes({next});
    for (const char* name : kIdleLoops)
      if (std::string(name) != "intro") idle_.push_back(clip(name, 6.0));
    ClipRef introClip = clip("intro", introLength);
    t.scene(
        [&](Host& h) {
          SceneObject& canvas = h.createObject("Canvas");
          for (const char* name : kPanels) {
            PanelGroup& g = canvas.createChild(name).addComponent<PanelGroup>();
            if (std::string(name) == "1A") {  // the scene hides ONE_A itself
              g.alpha = 0;
              g.interactable = false;
              g.blocksRaycasts = false;
            }
          }
          for (const SwitchableButton& b : kButtons)
            canvas.findChild(b.panel)->createChild(b.name).addComponent<Button>();
          ClipPlayer& main = h.createObject("Player").addComponent<ClipPlayer>();
          main.prepareTime = prepareTime;
          // Looping, so that the picture ends only when the controller stops it.
          main.isLooping = true;
          h.createObject("Player2").addComponent<ClipPlayer>();
          for (const char* name : kSpheres) h.createObject(name).addComponent<MeshRenderer>();
          for (const char* name : kVoices) h.createObject(name).addComponent<SoundSource>();
          h.createObject("sceneFader").setActive(false);
          ctl = &h.createObject("Controller").addComponent<VideoControllerTamwickSampel>();

          wireObject("Player", component<ClipPlayer>(h, "Player"));
          wireObject("Player2", component<ClipPlayer>(h, "Player2"));
          wireClip("intro", introClip);
          for (ClipRef c : idle_) wireClip(c->name, c);
          for (const char* name : kVoices) wireObject(name, component<SoundSource>(h, name));
          for (int i = 0; i < 20; ++i)
            wireObject(kPanelFields[i], component<PanelGroup>(h, std::string("Canvas/") + kPanels[i]));
          for (const char* name : kSpheres) wireField(name, Value{h.find(name)});
          wireField("sceneFader", Value{h.find("sceneFader")});
          for (const SwitchableButton& b : kButtons) wireField(b.field, Value{h.find(b.path())});
          if (tweak) tweak(h);
        },
        "3. Tamwick Scenario");
  }

  // Runs the intro until ONE takes answers.
  void finishIntro() {
    ASSERT_TRUE(runUntil([&] { return isOpen("1"); }, introLength + 2)) << "ONE did not open";
  }

  void frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      t.frame();
      if (onFrame && !ended()) onFrame();
    }
  }
  bool runUntil(const std::function<bool()>& done, double maxSeconds) {
    return testing::runUntil(
        done, [this] { frame(); }, [this] { return t.host.time(); }, maxSeconds);
  }

  // An answer control's click: the registered binding, called with a new clip of that name.
  void answer(const std::string& name, double length = kClip) {
    const MethodInfo* m = registeredType(*ctl).method("waitThenPlay");
    ASSERT_NE(m, nullptr) << "waitThenPlay is not bindable";
    call(*ctl, "waitThenPlay", Value{clip(name, length)});
  }
  // Answers, then runs until a panel takes answers or the scene changes; the open panel or "".
  std::string answerAndWait(const std::string& name, double length = kClip) {
    answer(name, length);
    runUntil([&] { return ended() || !openPanels().empty(); }, length + 10);
    const auto open = ended() ? std::vector<std::string>{} : openPanels();
    return open.size() == 1 ? open.front() : "";
  }
  void drive(const std::vector<std::string>& route) {
    for (const std::string& name : route)
      if (answerAndWait(name).empty()) {
        ADD_FAILURE() << "no panel opened after answer " << name;
        return;
      }
  }

  // A moment of a timeline: `happened` turns true in the frame `due` seconds fall in.
  struct Mark {
    std::string what;
    double due;
    std::function<bool()> happened;
    bool isSceneChange = false;  // the only kind looked at once the scene is gone
  };
  // Runs `seconds` and expects each mark to first hold in the frame its due time falls in;
  // `elapsed` frames of the timeline have run already.
  void expectTimeline(const std::vector<Mark>& marks, double seconds, std::uint64_t elapsed = 0) {
    for (const Mark& m : marks) EXPECT_FALSE(m.happened()) << m.what << " at the start";
    std::vector<long long> seen(marks.size(), -1);
    const std::uint64_t frames = t.frameAt(seconds);
    for (std::uint64_t k = elapsed; k < frames; ++k) {
      frame();
      for (std::size_t i = 0; i < marks.size(); ++i)
        if (seen[i] < 0 && (marks[i].isSceneChange || !ended()) && marks[i].happened())
          seen[i] = static_cast<long long>(k);
    }
    for (std::size_t i = 0; i < marks.size(); ++i)
      EXPECT_EQ(seen[i], static_cast<long long>(t.frameAt(marks[i].due)))
          << marks[i].what << ", due at " << marks[i].due;
  }
  // The due time of a step scheduled `then` seconds after a step due at `first` ran: it counts
  // from the frame `first` fell in.
  double after(double first, double then) const {
    return static_cast<double>(t.frameAt(first)) * t.dt + then;
  }

  bool ended() const { return t.host.loader().activeSceneIndex() == 4; }

  ClipPlayer& player() { return t.get<ClipPlayer>("Player"); }
  ClipPlayer& idlePlayer() { return t.get<ClipPlayer>("Player2"); }
  PanelGroup& panel(const std::string& name) { return t.get<PanelGroup>("Canvas/" + name); }
  Material& material(const std::string& sphere) { return t.get<MeshRenderer>(sphere).material; }
  float tint(const std::string& sphere) { return material(sphere).getColor("_Tint").a; }
  SoundSource& voice(const std::string& name) { return t.get<SoundSource>(name); }
  SceneObject& button(const std::string& field) {
    for (const SwitchableButton& b : kButtons)
      if (field == b.field) return t.obj(b.path());
    throw std::runtime_error("no button " + field);
  }
  // Takes answers: interactable and blocking rays.
  bool isOpen(const std::string& name) {
    const PanelGroup& p = panel(name);
    return p.interactable && p.blocksRaycasts;
  }
  std::vector<std::string> openPanels() {
    std::vector<std::string> out;
    for (const char* name : kPanels)
      if (isOpen(name)) out.emplace_back(name);
    return out;
  }

 private:
  template <class C>
  static Component* component(Host& h, const std::string& path) {
    SceneObject* o = h.find(path);
    return o ? o->getComponent<C>() : nullptr;
  }
  void wireField(const std::string& field, Value v) {
    if (wire(*ctl, field, v)) wired.insert(field);
  }
  void wireObject(const std::string& field, Component* c) { wireField(field, Value{c}); }
  void wireClip(const std::string& field, ClipRef c) { wireField(field, Value{c}); }

  std::deque<Clip> clips_;
  std::vector<ClipRef> idle_;
};

// Answers from ONE that open a panel; "x" stands for any clip name a block does not look at.
namespace routes {
using Route = std::vector<std::string>;
inline Route then(Route a, const Route& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline const Route toOneA{"1A"};
inline const Route toTwo{"1B"};
inline const Route toThree = then(toTwo, {"x"});
inline const Route toFive = then(toThree, {"x"});
inline const Route toSix = then(toFive, {"x"});
inline const Route toSeven = then(toSix, {"x"});
inline const Route toEight = then(toSeven, {"7B 1"});
inline const Route toNine = then(toSeven, {"9"});
inline const Route toTen = then(toNine, {"x"});
inline const Route toEleven = then(toTen, {"x"});
inline const Route toTwelve = then(toEleven, {"x"});
inline const Route toThirteen = then(toTwelve, {"x"});
inline const Route toNineAfterThirteen = then(toThirteen, {"9"});  // THIRTEEN_C_Chosen
inline const Route toFourteenAfterEight = then(toEight, {"8B"});   // EIGHT_B_Chosen
inline const Route toFourteen = then(toThirteen, {"8B"});
inline const Route toFifteen = then(toFourteen, {"x"});
inline const Route toSixteenAfterEight = then(toEight, {"8A"});  // EIGHT_A_Chosen
inline const Route toSixteen = then(toThirteen, {"13A"});
inline const Route toSeventeen = then(toSixteen, {"x"});
inline const Route toEighteen = then(toSeventeen, {"x"});
inline const Route toNineteen = then(toEighteen, {"x"});
}  // namespace routes

}  // namespace trainer::testing

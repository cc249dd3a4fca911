#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ClipPlayer.h"
#include "platform/Color.h"
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/Routine.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"
#include "platform/SoundSource.h"

namespace trainer {

// The restaurant module's branching video scenario: plays the intro, turns each answer into a
// timed segment (answer clip, panel fades, idle loop, next panel) and ends the run by storing
// the run clock and loading the next scene. One gate flag per segment block is armed at a time.
class VideoControllerTamwickSampel : public Script {
 public:
  Ref<ClipPlayer> Player;
  Ref<ClipPlayer> Player2;
  ClipRef intro = nullptr;
  ClipRef IdleLoop = nullptr;
  ClipRef IdleLoop2 = nullptr;
  ClipRef IdleLoopDARKNESS = nullptr;
  ClipRef IdleLoopWaxPaper = nullptr;
  ClipRef IdleLoopMeatScale = nullptr;
  Ref<SoundSource> VO_5;
  Ref<SoundSource> VO_7;
  Ref<SoundSource> VO_8;
  Ref<SoundSource> VO_9;
  Ref<SoundSource> VO_10;
  Ref<SoundSource> VO_12;
  Ref<SoundSource> VO_13;
  Ref<SoundSource> VO_14;
  Ref<SoundSource> VO_15;
  Ref<SoundSource> VO_16;
  Ref<SoundSource> VO_17;
  Ref<SoundSource> VO_18;
  Ref<SoundSource> VO_19;

 private:
  // Shared by every running sphere fade: fades of one direction advance the same alpha.
  Color myColor;
  Color myColor2;
  float fadeSpeed = 1.0f;
  float alpha1 = 1.0f;
  float alpha0 = 0;
  std::string clipName;
  double clipLength = 0;

 public:
  // The twenty question panels in the order of the flow, each wired by its own name
  // ("ONE_panelGroup", "ONE_A_panelGroup", "TWO_panelGroup", ...). Every pass walks this array.
  // clang-format off
  enum class Panel : std::uint8_t {
    ONE, ONE_A, TWO, THREE, FOUR, FIVE, SIX, SEVEN, EIGHT, NINE,
    TEN, ELEVEN, TWELVE, THIRTEEN, FOURTEEN, FIFTEEN, SIXTEEN, SEVENTEEN, EIGHTEEN, NINETEEN,
    None
  };
  // clang-format on
  static constexpr std::size_t kPanelCount = static_cast<std::size_t>(Panel::None);
  std::array<Ref<PanelGroup>, kPanelCount> panels;
  PanelGroup* panel(Panel p) const {
    return p == Panel::None ? nullptr : panels[static_cast<std::size_t>(p)].get();
  }

  Ref<SceneObject> VideoSphere1;
  Ref<SceneObject> VideoSphere2;
  Ref<SceneObject> whiteSphere;
  Ref<SceneObject> whiteSphere2;
  Ref<SceneObject> whiteSphere3;
  Ref<SceneObject> darkSphere;
  Ref<SceneObject> EmptyTraySphere;
  Ref<SceneObject> CupSphere;
  Ref<SceneObject> BreadSphere;
  Ref<SceneObject> SidesSphere;
  Ref<SceneObject> MeatSphere;
  Ref<SceneObject> SidesMaskOUTSphere;
  Ref<SceneObject> sceneFader;
  Ref<SceneObject> button8C;
  Ref<SceneObject> button13A;
  Ref<SceneObject> button13B;
  Ref<SceneObject> button13C;
  Ref<SceneObject> button15A;
  Ref<SceneObject> button17A;

 private:
  bool trayIsActive = false;
  // Gate flags: false means armed. There is no block 4.
  bool Script1HasPlayed = false;
  bool Script1AHasPlayed = true;
  bool Script2HasPlayed = true;
  bool Script3HasPlayed = true;
  bool Script5HasPlayed = true;
  bool Script6HasPlayed = true;
  bool Script7HasPlayed = true;
  bool Script8HasPlayed = true;
  bool Script9HasPlayed = true;
  bool Script10HasPlayed = true;
  bool Script11HasPlayed = true;
  bool Script12HasPlayed = true;
  bool Script13HasPlayed = true;
  bool Script14HasPlayed = true;
  bool Script15HasPlayed = true;
  bool Script16HasPlayed = true;
  bool Script17HasPlayed = true;
  bool Script18HasPlayed = true;
  bool Script19HasPlayed = true;
  bool introReady = false;
  // Route flags: remember an earlier branch; never cleared during a run.
  bool EIGHT_A_Chosen = false;
  bool EIGHT_B_Chosen = false;
  bool THIRTEEN_C_Chosen = false;
  float timerMainSec = 0;
  float timerMainMin = 0;

 public:
  // The sphere fades. Their progress lives in the shared fade state above, not in the routine.
  Routine AlphaFadeOUT(Ref<SceneObject> sphere);
  Routine AllAlphaFadeOUT(Ref<SceneObject> sphere1, Ref<SceneObject> sphere2, Ref<SceneObject> sphere3,
                          Ref<SceneObject> sphere4, Ref<SceneObject> sphere5);
  Routine AlphaFadeIN(Ref<SceneObject> sphere);
  Routine startIntroVid();

  void awake() override;
  void update() override;
  void start() override;

  // Bound to every answer control: plays the answer's clip and schedules the armed block.
  void waitThenPlay(ClipRef playOnClick);

  // Read-outs of the run's state.
  // The blocks whose gate flag is armed ("1", "1A", "2", ...); always exactly one.
  std::vector<std::string> armedBlocks() const;
  bool eightAChosen() const { return EIGHT_A_Chosen; }
  bool eightBChosen() const { return EIGHT_B_Chosen; }
  bool thirteenCChosen() const { return THIRTEEN_C_Chosen; }
  float runClockSeconds() const { return timerMainSec; }
  float runClockMinutes() const { return timerMainMin; }

 private:
  using Self = VideoControllerTamwickSampel;
  using SoundField = Ref<SoundSource> Self::*;
  using ClipField = ClipRef Self::*;
  using ObjectField = Ref<SceneObject> Self::*;
  using FlagField = bool Self::*;

  struct Gate;
  struct Next;
  struct Segment;
  struct Branch;
  struct Branching;
  static std::span<const Gate> gates();
  static std::span<const Segment> segments();
  static std::span<const Branching> branchings();

  // The seven steps of a block with a fixed or routed next panel.
  void scheduleSegment(const Segment& block, ClipRef clip);
  const Next& nextOf(const Segment& block) const;
  // The seven steps of a block whose steps 3, 4 and 6 follow the answer clip's name.
  void scheduleBranching(const Branching& block, ClipRef clip);
  // The row of the clip name the controller holds when a step runs.
  const Branch& branchOf(const Branching& block) const;
  // Step 4 of a branching block.
  void takeBranch(const Branching& block, const Branch& branch);
  void scheduleLastBlock(ClipRef clip);

  void answerClipStarts(Panel answered);
  void reloadIdle(ClipRef idle);
  void fadeIn(ObjectField sphere);
  void fadeOut(ObjectField sphere);
  void trayStep();
  void itemsOut();
  void switchOff(ObjectField control);
  void openPanel(Panel panel);
  void fadeInPanel(Panel panel);
  void play(SoundField voice);
  void endScenario();
};

}  // namespace trainer

#include "scenario/VideoControllerTamwickSampel.h"

#include <array>
#include <cstdint>

#include "platform/Host.h"
#include "platform/Renderer.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {

constexpr Color kFadeGrey{0.502f, 0.502f, 0.502f, 0};
constexpr Color kFadeBlack{0, 0, 0, 0};

Material* materialOf(const Ref<SceneObject>& sphere) {
  if (!sphere) return nullptr;
  Renderer* r = sphere->getComponent<Renderer>();
  return r ? &r->material : nullptr;
}

double lengthOf(ClipRef clip) { return clip ? clip->length : 0.0; }

}  // namespace

using Self = VideoControllerTamwickSampel;

// ---------------------------------------------------------------- the block tables

struct Self::Gate {
  FlagField flag;
  const char* block;
};

struct Self::Next {
  PanelField panel = nullptr;
  FlagField gate = nullptr;
  SoundField voice = nullptr;
};

// A block whose next panel is fixed, or picked by a route flag read when each step runs.
struct Self::Segment {
  FlagField gate;
  PanelField answered;
  ClipField idle;
  const char* darkIdleFor = nullptr;        // the clip name that takes IdleLoopDARKNESS instead
  bool delayed = false;                     // the seven steps are scheduled 3.0 s after the answer
  FlagField route = nullptr;                // none: `next` is fixed
  Next next;                                // the fixed next panel, or the one while `route` is set
  Next otherwise{};                         // while `route` is clear
  bool voiceOnOpen = false;                 // the voice-over waits for the panel to open
  ObjectField fadeOutWithAnswer = nullptr;  // step 2
  ObjectField itemWithAnswer = nullptr;     // step 2, followed by the tray step
  ObjectField fadeInWithNext = nullptr;     // step 4
  bool trayWithNext = false;                // step 4, after the panel tween
  ObjectField itemLater = nullptr;          // 2.0 s after step 2, followed by the tray step
};

// A block whose next panel follows the answer clip's name.
struct Self::Branching {
  FlagField gate;
  PanelField answered;
  ClipField (*idleFor)(const std::string& name);  // none: Player2 keeps the clip it had
  void (Self::*choose)();                         // step 4
  PanelField (*opens)(const std::string& name);   // step 6
};

std::span<const Self::Gate> Self::gates() {
  // The order in which a call tests the flags.
  static const Gate table[] = {
      {&Self::Script1HasPlayed, "1"},   {&Self::Script1AHasPlayed, "1A"}, {&Self::Script2HasPlayed, "2"},
      {&Self::Script3HasPlayed, "3"},   {&Self::Script5HasPlayed, "5"},   {&Self::Script6HasPlayed, "6"},
      {&Self::Script7HasPlayed, "7"},   {&Self::Script8HasPlayed, "8"},   {&Self::Script9HasPlayed, "9"},
      {&Self::Script10HasPlayed, "10"}, {&Self::Script11HasPlayed, "11"}, {&Self::Script12HasPlayed, "12"},
      {&Self::Script13HasPlayed, "13"}, {&Self::Script14HasPlayed, "14"}, {&Self::Script15HasPlayed, "15"},
      {&Self::Script16HasPlayed, "16"}, {&Self::Script17HasPlayed, "17"}, {&Self::Script18HasPlayed, "18"},
      {&Self::Script19HasPlayed, "19"},
  };
  return table;
}

std::span<const Self::Segment> Self::segments() {
  static const Segment table[] = {
      {.gate = &Self::Script1AHasPlayed,
       .answered = &Self::ONE_A_panelGroup,
       .idle = &Self::IdleLoop2,
       .next = {&Self::TWO_panelGroup, &Self::Script2HasPlayed}},
      {.gate = &Self::Script2HasPlayed,
       .answered = &Self::TWO_panelGroup,
       .idle = &Self::IdleLoop2,
       .next = {&Self::THREE_panelGroup, &Self::Script3HasPlayed}},
      {.gate = &Self::Script3HasPlayed,
       .answered = &Self::THREE_panelGroup,
       .idle = &Self::IdleLoop2,
       .next = {&Self::FIVE_panelGroup, &Self::Script5HasPlayed, &Self::VO_5},
       .fadeInWithNext = &Self::darkSphere},
      {.gate = &Self::Script5HasPlayed,
       .answered = &Self::FIVE_panelGroup,
       .idle = &Self::IdleLoopWaxPaper,
       .delayed = true,
       .next = {&Self::SIX_panelGroup, &Self::Script6HasPlayed},
       .fadeOutWithAnswer = &Self::darkSphere},
      {.gate = &Self::Script6HasPlayed,
       .answered = &Self::SIX_panelGroup,
       .idle = &Self::IdleLoopWaxPaper,
       .next = {&Self::SEVEN_panelGroup, &Self::Script7HasPlayed, &Self::VO_7}},
      {.gate = &Self::Script9HasPlayed,
       .answered = &Self::NINE_panelGroup,
       .idle = &Self::IdleLoop2,
       .delayed = true,
       .route = &Self::THIRTEEN_C_Chosen,
       .next = {&Self::FIFTEEN_panelGroup, &Self::Script15HasPlayed, &Self::VO_15},
       .otherwise = {&Self::TEN_panelGroup, &Self::Script10HasPlayed, &Self::VO_10},
       .fadeOutWithAnswer = &Self::darkSphere,
       .trayWithNext = true},
      {.gate = &Self::Script10HasPlayed,
       .answered = &Self::TEN_panelGroup,
       .idle = &Self::IdleLoopMeatScale,
       .next = {&Self::ELEVEN_panelGroup, &Self::Script11HasPlayed}},
      {.gate = &Self::Script11HasPlayed,
       .answered = &Self::ELEVEN_panelGroup,
       .idle = &Self::IdleLoop2,
       .next = {&Self::TWELVE_panelGroup, &Self::Script12HasPlayed, &Self::VO_12},
       .fadeInWithNext = &Self::MeatSphere},
      {.gate = &Self::Script12HasPlayed,
       .answered = &Self::TWELVE_panelGroup,
       .idle = &Self::IdleLoop2,
       .next = {&Self::THIRTEEN_panelGroup, &Self::Script13HasPlayed, &Self::VO_13},
       .itemWithAnswer = &Self::SidesSphere},
      {.gate = &Self::Script14HasPlayed,
       .answered = &Self::FOURTEEN_panelGroup,
       .idle = &Self::IdleLoop2,
       .route = &Self::EIGHT_B_Chosen,
       .next = {&Self::TEN_panelGroup, &Self::Script10HasPlayed, &Self::VO_10},
       .otherwise = {&Self::FIFTEEN_panelGroup, &Self::Script15HasPlayed, &Self::VO_15},
       .voiceOnOpen = true,
       .itemWithAnswer = &Self::BreadSphere},
      {.gate = &Self::Script16HasPlayed,
       .answered = &Self::SIXTEEN_panelGroup,
       .idle = &Self::IdleLoop2,
       .darkIdleFor = "17A",
       .route = &Self::EIGHT_A_Chosen,
       .next = {&Self::TEN_panelGroup, &Self::Script10HasPlayed, &Self::VO_10},
       .otherwise = {&Self::SEVENTEEN_panelGroup, &Self::Script17HasPlayed, &Self::VO_17},
       .itemLater = &Self::CupSphere},
      {.gate = &Self::Script17HasPlayed,
       .answered = &Self::SEVENTEEN_panelGroup,
       .idle = &Self::IdleLoopDARKNESS,
       .next = {&Self::EIGHTEEN_panelGroup, &Self::Script18HasPlayed, &Self::VO_18},
       .fadeInWithNext = &Self::darkSphere},
      {.gate = &Self::Script18HasPlayed,
       .answered = &Self::EIGHTEEN_panelGroup,
       .idle = &Self::IdleLoop2,
       .delayed = true,
       .next = {&Self::NINETEEN_panelGroup, &Self::Script19HasPlayed, &Self::VO_19},
       .fadeOutWithAnswer = &Self::darkSphere},
  };
  return table;
}

std::span<const Self::Branching> Self::branchings() {
  static const Branching table[] = {
      {&Self::Script1HasPlayed, &Self::ONE_panelGroup,
       [](const std::string&) -> ClipField { return &Self::IdleLoop2; }, &Self::chooseAfterOne,
       [](const std::string& n) -> PanelField {
         return n == "1A" ? &Self::ONE_A_panelGroup : n == "1B" ? &Self::TWO_panelGroup : nullptr;
       }},
      {&Self::Script7HasPlayed, &Self::SEVEN_panelGroup,
       [](const std::string& n) -> ClipField {
         return n == "9" ? &Self::IdleLoop2 : &Self::IdleLoopWaxPaper;
       },
       &Self::chooseAfterSeven,
       [](const std::string& n) -> PanelField {
         return n == "9" ? &Self::NINE_panelGroup : n == "7B 1" ? &Self::EIGHT_panelGroup : nullptr;
       }},
      {&Self::Script8HasPlayed, &Self::EIGHT_panelGroup,
       [](const std::string& n) -> ClipField {
         if (n == "9") return &Self::IdleLoopDARKNESS;
         if (n == "8B" || n == "8C") return &Self::IdleLoop2;
         return nullptr;
       },
       &Self::chooseAfterEight,
       [](const std::string& n) -> PanelField {
         if (n == "8A") return &Self::SIXTEEN_panelGroup;
         if (n == "8B") return &Self::FOURTEEN_panelGroup;
         if (n == "9") return &Self::NINE_panelGroup;
         return nullptr;
       }},
      {&Self::Script13HasPlayed, &Self::THIRTEEN_panelGroup,
       [](const std::string& n) -> ClipField {
         if (n == "9") return &Self::IdleLoopDARKNESS;
         if (n == "8B" || n == "13A") return &Self::IdleLoop2;
         return nullptr;
       },
       &Self::chooseAfterThirteen,
       [](const std::string& n) -> PanelField {
         if (n == "9") return &Self::NINE_panelGroup;
         if (n == "13A") return &Self::SIXTEEN_panelGroup;
         if (n == "8B") return &Self::FOURTEEN_panelGroup;
         return nullptr;
       }},
      // Every name but "15B" opens SIXTEEN, even where step 4 never faded it in.
      {&Self::Script15HasPlayed, &Self::FIFTEEN_panelGroup,
       [](const std::string& n) -> ClipField {
         return n == "15B" ? &Self::IdleLoopDARKNESS : &Self::IdleLoop2;
       },
       &Self::chooseAfterFifteen,
       [](const std::string& n) -> PanelField {
         return n == "15B" ? &Self::EIGHTEEN_panelGroup : &Self::SIXTEEN_panelGroup;
       }},
  };
  return table;
}

// ---------------------------------------------------------------- moments

void Self::awake() {
  if (Player) {
    Player->setClip(intro);
    Player->prepare();
  }
  PrefStore& store = prefs();
  store.setInt(keys::TamwickScore, 0);
  store.setInt(keys::ScoreUploaded, 0);
  store.setInt(keys::TamwickTimeSec, 0);
  store.setInt(keys::TamwickTimeMin, 0);
  for (std::string_view key : keys::NumberedQuestions) store.setString(key, "");
  store.setString(keys::BonusQuestion, keys::BonusIncorrect);
  startRoutine(AlphaFadeIN(SidesMaskOUTSphere));
}

void Self::start() {
  // ONE_A is the scene's to hide.
  static constexpr std::array<PanelField, 19> numbered{
      &Self::ONE_panelGroup,      &Self::TWO_panelGroup,       &Self::THREE_panelGroup,
      &Self::FOUR_panelGroup,     &Self::FIVE_panelGroup,      &Self::SIX_panelGroup,
      &Self::SEVEN_panelGroup,    &Self::EIGHT_panelGroup,     &Self::NINE_panelGroup,
      &Self::TEN_panelGroup,      &Self::ELEVEN_panelGroup,    &Self::TWELVE_panelGroup,
      &Self::THIRTEEN_panelGroup, &Self::FOURTEEN_panelGroup,  &Self::FIFTEEN_panelGroup,
      &Self::SIXTEEN_panelGroup,  &Self::SEVENTEEN_panelGroup, &Self::EIGHTEEN_panelGroup,
      &Self::NINETEEN_panelGroup};
  for (PanelField field : numbered)
    if (PanelGroup* p = (this->*field).get()) {
      p->interactable = false;
      p->alpha = 0;
      p->blocksRaycasts = false;
    }
}

void Self::update() {
  timerMainSec += deltaTime();
  if (timerMainSec >= 60) {
    timerMainSec = 0;  // the excess is dropped, not carried
    timerMainMin += 1;
  }
  if (Player && Player->isPrepared() && !introReady) {
    startRoutine(startIntroVid());
    introReady = true;
  }
}

Routine Self::startIntroVid() {
  clipLength = lengthOf(intro);
  const float L = static_cast<float>(clipLength);
  if (ONE_panelGroup) ONE_panelGroup->interactable = false;
  if (whiteSphere2) whiteSphere2->setActive(true);
  if (whiteSphere3) whiteSphere3->setActive(false);
  if (Player) Player->play();
  if (Player2) {
    Player2->setClip(IdleLoop);
    Player2->isLooping = true;
    Player2->prepare();
  }
  after(L - 1.0f, [this] {
    fadeOut(&Self::VideoSphere1);
    fadeInPanel(&Self::ONE_panelGroup);
    if (ONE_panelGroup) ONE_panelGroup->blocksRaycasts = true;
  });
  after(L - 1.0f, [this] {
    if (Player2) Player2->play();
  });
  after(L, [this] {
    if (Player) Player->stop();
  });
  after(L, [this] {
    if (ONE_panelGroup) ONE_panelGroup->interactable = true;
  });
  co_await nextFrame();
}

// ---------------------------------------------------------------- sphere fades

Routine Self::AlphaFadeIN(Ref<SceneObject> sphere) {
  myColor = kFadeGrey;
  myColor2 = kFadeBlack;
  alpha0 = 0;
  // Ends after the first write above 1; a fade-in started meanwhile resets alpha0 for both.
  while (!(alpha0 > 1)) {
    alpha0 += fadeSpeed * deltaTime();
    myColor.a = myColor2.a = alpha0;
    if (Material* m = materialOf(sphere)) {
      m->setColor("_Tint", myColor);
      m->setColor("_Color", myColor2);
    }
    co_await nextFrame();
  }
}

Routine Self::AlphaFadeOUT(Ref<SceneObject> sphere) {
  myColor = kFadeGrey;
  myColor2 = kFadeBlack;
  myColor.a = myColor2.a = 1;
  alpha1 = 1;
  while (alpha1 > 0) {
    alpha1 -= fadeSpeed * deltaTime();
    myColor.a = myColor2.a = alpha1;
    if (Material* m = materialOf(sphere)) {
      m->setColor("_Tint", myColor);
      m->setColor("_Color", myColor2);
    }
    co_await nextFrame();
  }
}

Routine Self::AllAlphaFadeOUT(Ref<SceneObject> sphere1, Ref<SceneObject> sphere2, Ref<SceneObject> sphere3,
                              Ref<SceneObject> sphere4, Ref<SceneObject> sphere5) {
  myColor = kFadeGrey;
  myColor2 = kFadeBlack;
  myColor.a = myColor2.a = 1;
  alpha1 = 1;
  while (alpha1 > 0) {
    alpha1 -= fadeSpeed * deltaTime();
    myColor.a = myColor2.a = alpha1;
    for (const Ref<SceneObject>* s : {&sphere1, &sphere2, &sphere3, &sphere4, &sphere5})
      if (Material* m = materialOf(*s)) m->setColor("_Tint", myColor);
    co_await nextFrame();
  }
}

// ---------------------------------------------------------------- answers

void Self::waitThenPlay(ClipRef playOnClick) {
  static constexpr std::array<PanelField, 20> all{
      &Self::ONE_panelGroup,      &Self::ONE_A_panelGroup,    &Self::TWO_panelGroup,
      &Self::THREE_panelGroup,    &Self::FOUR_panelGroup,     &Self::FIVE_panelGroup,
      &Self::SIX_panelGroup,      &Self::SEVEN_panelGroup,    &Self::EIGHT_panelGroup,
      &Self::NINE_panelGroup,     &Self::TEN_panelGroup,      &Self::ELEVEN_panelGroup,
      &Self::TWELVE_panelGroup,   &Self::THIRTEEN_panelGroup, &Self::FOURTEEN_panelGroup,
      &Self::FIFTEEN_panelGroup,  &Self::SIXTEEN_panelGroup,  &Self::SEVENTEEN_panelGroup,
      &Self::EIGHTEEN_panelGroup, &Self::NINETEEN_panelGroup};
  // Alpha stays: the answered panel remains visible until its block fades it.
  for (PanelField field : all)
    if (PanelGroup* p = (this->*field).get()) {
      p->interactable = false;
      p->blocksRaycasts = false;
    }
  if (Player) Player->setClip(playOnClick);
  clipName = playOnClick ? playOnClick->name : std::string();
  if (Player) Player->prepare();

  for (const Gate& g : gates()) {
    if (this->*g.flag) continue;
    if (g.flag == &Self::Script19HasPlayed) scheduleLastBlock(playOnClick);
    for (const Segment& s : segments())
      if (s.gate == g.flag) {
        if (s.delayed)
          after(3.0f, [this, block = &s, playOnClick] { scheduleSegment(*block, playOnClick); });
        else
          scheduleSegment(s, playOnClick);
      }
    for (const Branching& b : branchings())
      if (b.gate == g.flag) scheduleBranching(b, playOnClick);
  }
}

const Self::Next& Self::nextOf(const Segment& block) const {
  return (block.route && !(this->*block.route)) ? block.otherwise : block.next;
}

void Self::scheduleSegment(const Segment& b, ClipRef clip) {
  clipLength = lengthOf(clip);
  const float L = static_cast<float>(clipLength);
  const float T = L + 3.0f;
  const Segment* block = &b;  // the rows are static
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this, block] {
    answerClipStarts(block->answered);
    if (block->fadeOutWithAnswer) fadeOut(block->fadeOutWithAnswer);
    if (block->itemWithAnswer) {
      fadeIn(block->itemWithAnswer);
      trayStep();
    }
    if (block->itemLater)
      after(2.0f, [this, block] {
        fadeIn(block->itemLater);
        trayStep();
      });
  });
  after(3.5f, [this, block] {
    const bool dark = block->darkIdleFor && clipName == block->darkIdleFor;
    reloadIdle(dark ? IdleLoopDARKNESS : this->*block->idle);
  });
  after(T - 1.3f, [this, block] {
    fadeOut(&Self::VideoSphere1);
    const Next& next = nextOf(*block);
    fadeInPanel(next.panel);
    if (!block->voiceOnOpen) play(next.voice);
    if (block->fadeInWithNext) fadeIn(block->fadeInWithNext);
    if (block->trayWithNext) trayStep();
  });
  after(T - 2.0f, [this] {
    if (Player2) Player2->play();
  });
  after(T, [this, block] {
    const Next& next = nextOf(*block);
    openPanel(next.panel);
    if (block->voiceOnOpen) play(next.voice);
  });
  after(T, [this, block] {
    if (Player) Player->stop();
    this->*block->gate = true;
    this->*nextOf(*block).gate = false;
  });
}

void Self::scheduleBranching(const Branching& b, ClipRef clip) {
  clipLength = lengthOf(clip);
  const float T = static_cast<float>(clipLength) + 3.0f;
  const Branching* block = &b;
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this, block] { answerClipStarts(block->answered); });
  after(3.5f, [this, block] {
    if (!Player2) return;
    Player2->stop();
    if (ClipField idle = block->idleFor(clipName)) {
      Player2->setClip(this->*idle);
      Player2->prepare();
    }
  });
  after(T - 1.3f, [this, block] {
    fadeOut(&Self::VideoSphere1);
    (this->*block->choose)();
  });
  after(T - 2.0f, [this] {
    if (Player2) Player2->play();
  });
  after(T, [this, block] {
    if (PanelField p = block->opens(clipName)) openPanel(p);
  });
  after(T, [this] {
    if (Player) Player->stop();
  });
}

void Self::scheduleLastBlock(ClipRef clip) {
  clipLength = lengthOf(clip);
  const float T = static_cast<float>(clipLength) + 3.0f;
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this] {
    answerClipStarts(&Self::NINETEEN_panelGroup);
    if (clipName == "19B") after(1.0f, [this] { itemsOut(); });
  });
  after(3.5f, [this] { reloadIdle(IdleLoop2); });
  after(T, [this] {
    if (sceneFader) sceneFader->setActive(true);
    after(1.78f, [this] { endScenario(); });
  });
}

// ---------------------------------------------------------------- branches (step 4)

void Self::branchTo(PanelField next, FlagField own, FlagField nextGate) {
  fadeInPanel(next);
  this->*own = true;
  this->*nextGate = false;
}

void Self::playLater(SoundField voice) {
  after(1.0f, [this, voice] { play(voice); });
}

void Self::chooseAfterOne() {
  if (clipName == "1A") {
    fadeInPanel(&Self::ONE_A_panelGroup);
    Script1HasPlayed = true;
    Script1AHasPlayed = false;
    Script2HasPlayed = true;
  } else if (clipName == "1B") {
    fadeInPanel(&Self::TWO_panelGroup);
    Script1HasPlayed = true;
    Script1AHasPlayed = true;
    Script2HasPlayed = false;
  } else {
    log("Menu choosing is goofed");
  }
}

void Self::chooseAfterSeven() {
  if (clipName == "9") {
    play(&Self::VO_9);
    branchTo(&Self::NINE_panelGroup, &Self::Script7HasPlayed, &Self::Script9HasPlayed);
    fadeIn(&Self::darkSphere);
    switchOff(&Self::button13C);
    switchOff(&Self::button8C);
  } else if (clipName == "7B 1") {
    play(&Self::VO_8);
    branchTo(&Self::EIGHT_panelGroup, &Self::Script7HasPlayed, &Self::Script8HasPlayed);
  } else {
    log("Menu choosing is goofed");
  }
}

void Self::chooseAfterEight() {
  if (clipName == "8A") {
    playLater(&Self::VO_16);
    branchTo(&Self::SIXTEEN_panelGroup, &Self::Script8HasPlayed, &Self::Script16HasPlayed);
    EIGHT_A_Chosen = true;
    switchOff(&Self::button13A);
    switchOff(&Self::button15A);
  } else if (clipName == "8B") {
    playLater(&Self::VO_14);
    branchTo(&Self::FOURTEEN_panelGroup, &Self::Script8HasPlayed, &Self::Script14HasPlayed);
    EIGHT_B_Chosen = true;
    switchOff(&Self::button13B);
  } else if (clipName == "9") {
    play(&Self::VO_9);
    branchTo(&Self::NINE_panelGroup, &Self::Script8HasPlayed, &Self::Script9HasPlayed);
    fadeIn(&Self::darkSphere);
    switchOff(&Self::button13C);
  } else {
    log("Menu choosing is goofed");
  }
}

void Self::chooseAfterThirteen() {
  if (clipName == "9") {
    play(&Self::VO_9);
    branchTo(&Self::NINE_panelGroup, &Self::Script13HasPlayed, &Self::Script9HasPlayed);
    fadeIn(&Self::darkSphere);
    THIRTEEN_C_Chosen = true;
  } else if (clipName == "13A") {
    playLater(&Self::VO_16);
    branchTo(&Self::SIXTEEN_panelGroup, &Self::Script13HasPlayed, &Self::Script16HasPlayed);
  } else if (clipName == "8B") {
    playLater(&Self::VO_14);
    branchTo(&Self::FOURTEEN_panelGroup, &Self::Script13HasPlayed, &Self::Script14HasPlayed);
  }
}

void Self::chooseAfterFifteen() {
  if (clipName == "15A") {
    playLater(&Self::VO_16);
    branchTo(&Self::SIXTEEN_panelGroup, &Self::Script15HasPlayed, &Self::Script16HasPlayed);
  } else if (clipName == "15B") {
    playLater(&Self::VO_18);
    branchTo(&Self::EIGHTEEN_panelGroup, &Self::Script15HasPlayed, &Self::Script18HasPlayed);
    fadeIn(&Self::darkSphere);
    switchOff(&Self::button17A);
  } else if (clipName == "15C") {
    if (sceneFader) sceneFader->setActive(true);
    after(1.0f, [this] { itemsOut(); });
    after(1.78f, [this] { endScenario(); });
  }
}

// ---------------------------------------------------------------- small steps

void Self::answerClipStarts(PanelField answered) {
  fadeIn(&Self::VideoSphere1);
  if (PanelGroup* p = (this->*answered).get()) {
    p->interactable = false;
    p->tweenAlpha(0, 1.0f);
  }
}

void Self::reloadIdle(ClipRef idle) {
  if (!Player2) return;
  Player2->stop();
  Player2->setClip(idle);
  Player2->prepare();
}

void Self::fadeIn(ObjectField sphere) { startRoutine(AlphaFadeIN(this->*sphere)); }
void Self::fadeOut(ObjectField sphere) { startRoutine(AlphaFadeOUT(this->*sphere)); }

void Self::trayStep() {
  if (trayIsActive) return;
  fadeIn(&Self::EmptyTraySphere);
  trayIsActive = true;
}

void Self::itemsOut() {
  startRoutine(AllAlphaFadeOUT(EmptyTraySphere, CupSphere, MeatSphere, SidesSphere, BreadSphere));
}

void Self::switchOff(ObjectField control) {
  if (SceneObject* o = (this->*control).get()) o->setActive(false);
}

void Self::openPanel(PanelField panel) {
  if (PanelGroup* p = (this->*panel).get()) {
    p->interactable = true;
    p->blocksRaycasts = true;
  }
}

void Self::fadeInPanel(PanelField panel) {
  if (PanelGroup* p = (this->*panel).get()) p->tweenAlpha(1, 1.0f);
}

void Self::play(SoundField voice) {
  if (voice)
    if (SoundSource* s = (this->*voice).get()) s->play();
}

void Self::endScenario() {
  // Truncated toward zero, as every stored clock is.
  prefs().setInt(keys::TamwickTimeSec, static_cast<std::int32_t>(timerMainSec));
  prefs().setInt(keys::TamwickTimeMin, static_cast<std::int32_t>(timerMainMin));
  host().loader().loadScene(4);
}

std::vector<std::string> Self::armedBlocks() const {
  std::vector<std::string> out;
  for (const Gate& g : gates())
    if (!(this->*g.flag)) out.emplace_back(g.block);
  return out;
}

// ---------------------------------------------------------------- registration

TRAINER_REGISTER(VideoControllerTamwickSampel) {
  using C = VideoControllerTamwickSampel;
  t.field("Player", &C::Player);
  t.field("Player2", &C::Player2);
  t.field("intro", &C::intro);
  t.field("IdleLoop", &C::IdleLoop);
  t.field("IdleLoop2", &C::IdleLoop2);
  t.field("IdleLoopDARKNESS", &C::IdleLoopDARKNESS);
  t.field("IdleLoopWaxPaper", &C::IdleLoopWaxPaper);
  t.field("IdleLoopMeatScale", &C::IdleLoopMeatScale);
  t.field("VO_5", &C::VO_5);
  t.field("VO_7", &C::VO_7);
  t.field("VO_8", &C::VO_8);
  t.field("VO_9", &C::VO_9);
  t.field("VO_10", &C::VO_10);
  t.field("VO_12", &C::VO_12);
  t.field("VO_13", &C::VO_13);
  t.field("VO_14", &C::VO_14);
  t.field("VO_15", &C::VO_15);
  t.field("VO_16", &C::VO_16);
  t.field("VO_17", &C::VO_17);
  t.field("VO_18", &C::VO_18);
  t.field("VO_19", &C::VO_19);
  t.field("ONE_panelGroup", &C::ONE_panelGroup);
  t.field("ONE_A_panelGroup", &C::ONE_A_panelGroup);
  t.field("TWO_panelGroup", &C::TWO_panelGroup);
  t.field("THREE_panelGroup", &C::THREE_panelGroup);
  t.field("FOUR_panelGroup", &C::FOUR_panelGroup);
  t.field("FIVE_panelGroup", &C::FIVE_panelGroup);
  t.field("SIX_panelGroup", &C::SIX_panelGroup);
  t.field("SEVEN_panelGroup", &C::SEVEN_panelGroup);
  t.field("EIGHT_panelGroup", &C::EIGHT_panelGroup);
  t.field("NINE_panelGroup", &C::NINE_panelGroup);
  t.field("TEN_panelGroup", &C::TEN_panelGroup);
  t.field("ELEVEN_panelGroup", &C::ELEVEN_panelGroup);
  t.field("TWELVE_panelGroup", &C::TWELVE_panelGroup);
  t.field("THIRTEEN_panelGroup", &C::THIRTEEN_panelGroup);
  t.field("FOURTEEN_panelGroup", &C::FOURTEEN_panelGroup);
  t.field("FIFTEEN_panelGroup", &C::FIFTEEN_panelGroup);
  t.field("SIXTEEN_panelGroup", &C::SIXTEEN_panelGroup);
  t.field("SEVENTEEN_panelGroup", &C::SEVENTEEN_panelGroup);
  t.field("EIGHTEEN_panelGroup", &C::EIGHTEEN_panelGroup);
  t.field("NINETEEN_panelGroup", &C::NINETEEN_panelGroup);
  t.field("VideoSphere1", &C::VideoSphere1);
  t.field("VideoSphere2", &C::VideoSphere2);
  t.field("whiteSphere", &C::whiteSphere);
  t.field("whiteSphere2", &C::whiteSphere2);
  t.field("whiteSphere3", &C::whiteSphere3);
  t.field("darkSphere", &C::darkSphere);
  t.field("EmptyTraySphere", &C::EmptyTraySphere);
  t.field("CupSphere", &C::CupSphere);
  t.field("BreadSphere", &C::BreadSphere);
  t.field("SidesSphere", &C::SidesSphere);
  t.field("MeatSphere", &C::MeatSphere);
  t.field("SidesMaskOUTSphere", &C::SidesMaskOUTSphere);
  t.field("sceneFader", &C::sceneFader);
  t.field("button8C", &C::button8C);
  t.field("button13A", &C::button13A);
  t.field("button13B", &C::button13B);
  t.field("button13C", &C::button13C);
  t.field("button15A", &C::button15A);
  t.field("button17A", &C::button17A);
  t.method("waitThenPlay", &C::waitThenPlay);
}

}  // namespace trainer

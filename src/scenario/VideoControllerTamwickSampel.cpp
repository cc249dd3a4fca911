/*
 * Runs a branching video scene: each answer click becomes a chain of timed steps that play the
 * answer's clip, fade panels and spheres, and open the next question. waitThenPlay looks for open
 * gate flags, finds their rows in the static block tables and passes them to a scheduling method.
 * The steps share member state, so they read the clip name and the route flags when they run, not
 * when they are scheduled. Moving the open gate from one block to another decides what the
 * following click does. update keeps the run clock, which endScenario stores before it loads
 * another scene.
 */
#include "scenario/VideoControllerTamwickSampel.h"

#include <array>
#include <cstdint>

#include "platform/Host.h"
#include "platform/Renderer.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {

// The fades copy these two into myColor and myColor2, for "_Tint" and "_Color", and then change
// only the alpha.
constexpr Color kFadeGrey{0.502f, 0.502f, 0.502f, 0};
constexpr Color kFadeBlack{0, 0, 0, 0};

// Gives null for an unwired sphere or one without a Renderer. The fades then skip the write but
// keep counting, so they still end.
Material* materialOf(const Ref<SceneObject>& sphere) {
  if (!sphere) return nullptr;
  Renderer* r = sphere->getComponent<Renderer>();
  return r ? &r->material : nullptr;
}

// A null clip counts as 0 s, so the step times can still be worked out.
double lengthOf(ClipRef clip) { return clip ? clip->length : 0.0; }

}  // namespace

using Self = VideoControllerTamwickSampel;

// ---------------------------------------------------------------- the block tables

namespace {
using P = VideoControllerTamwickSampel::Panel;

// The wired names of the panels, in the order of Panel.
constexpr std::array<const char*, VideoControllerTamwickSampel::kPanelCount> kPanelFields{
    "ONE_panelGroup",     "ONE_A_panelGroup",     "TWO_panelGroup",      "THREE_panelGroup",
    "FOUR_panelGroup",    "FIVE_panelGroup",      "SIX_panelGroup",      "SEVEN_panelGroup",
    "EIGHT_panelGroup",   "NINE_panelGroup",      "TEN_panelGroup",      "ELEVEN_panelGroup",
    "TWELVE_panelGroup",  "THIRTEEN_panelGroup",  "FOURTEEN_panelGroup", "FIFTEEN_panelGroup",
    "SIXTEEN_panelGroup", "SEVENTEEN_panelGroup", "EIGHTEEN_panelGroup", "NINETEEN_panelGroup"};
}  // namespace

// Ties a gate flag, false while its block is armed, to the label that armedBlocks reports.
struct Self::Gate {
  FlagField flag;
  const char* block;
};

// Where a segment leads. A null voice is simply not played, but a Next that can be picked must
// name a gate, because the segment's last step writes through it unchecked.
struct Self::Next {
  Panel panel = Panel::None;
  FlagField gate = nullptr;
  SoundField voice = nullptr;
};

// A block whose next panel is fixed, or picked by a route flag read when each step runs.
struct Self::Segment {
  // waitThenPlay schedules the row while this flag is false; the row's last step sets it.
  FlagField gate;
  Panel answered;
  // Must be set in each row: the idle step reads through it without a null check.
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

// What a branching block does for one answer clip. Step 4 runs its parts in the order listed.
struct Self::Branch {
  const char* clip = nullptr;  // null: every name no other row of the block has
  ClipField idle = nullptr;    // step 3: Player2's next idle loop; none: it keeps the clip it had
  bool goofed = false;         // step 4 logs that no branch fits
  SoundField voice = nullptr;  // step 4, or 1.0 s later when `voiceLater`
  bool voiceLater = false;
  Panel next = Panel::None;  // step 4 fades it in and moves the arming from the block to `arms`
  // Guards `next` and `disarm` as well: when it is null, takeBranch touches neither, and the
  // block's own gate stays open.
  FlagField arms = nullptr;
  FlagField disarm = nullptr;  // a further gate the branch closes
  ObjectField fadeIn = nullptr;
  FlagField route = nullptr;  // set, for the blocks that come after
  std::array<ObjectField, 2> switchOff{};
  bool ends = false;          // the scene fades out and the run ends
  Panel opens = Panel::None;  // step 6: opened for clicks
};

// A block whose next panel follows the answer clip's name, read when each step runs.
struct Self::Branching {
  FlagField gate;
  Panel answered;
  std::array<Branch, 5> branches;  // the last one, with no clip, takes every other name
};

// Both waitThenPlay and armedBlocks walk this list, so a block that has a table row but no entry
// here would be neither scheduled nor reported.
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

// Each gate belongs to one handler: a row here, a row in branchings(), or scheduleLastBlock for
// block 19. A gate with two rows would have both sets of steps scheduled by one click.
std::span<const Self::Segment> Self::segments() {
  static const Segment table[] = {
      {.gate = &Self::Script1AHasPlayed,
       .answered = P::ONE_A,
       .idle = &Self::IdleLoop2,
       .next = {P::TWO, &Self::Script2HasPlayed}},
      {.gate = &Self::Script2HasPlayed,
       .answered = P::TWO,
       .idle = &Self::IdleLoop2,
       .next = {P::THREE, &Self::Script3HasPlayed}},
      {.gate = &Self::Script3HasPlayed,
       .answered = P::THREE,
       .idle = &Self::IdleLoop2,
       .next = {P::FIVE, &Self::Script5HasPlayed, &Self::VO_5},
       .fadeInWithNext = &Self::darkSphere},
      {.gate = &Self::Script5HasPlayed,
       .answered = P::FIVE,
       .idle = &Self::IdleLoopWaxPaper,
       .delayed = true,
       .next = {P::SIX, &Self::Script6HasPlayed},
       .fadeOutWithAnswer = &Self::darkSphere},
      {.gate = &Self::Script6HasPlayed,
       .answered = P::SIX,
       .idle = &Self::IdleLoopWaxPaper,
       .next = {P::SEVEN, &Self::Script7HasPlayed, &Self::VO_7}},
      {.gate = &Self::Script9HasPlayed,
       .answered = P::NINE,
       .idle = &Self::IdleLoop2,
       .delayed = true,
       .route = &Self::THIRTEEN_C_Chosen,
       .next = {P::FIFTEEN, &Self::Script15HasPlayed, &Self::VO_15},
       .otherwise = {P::TEN, &Self::Script10HasPlayed, &Self::VO_10},
       .fadeOutWithAnswer = &Self::darkSphere,
       .trayWithNext = true},
      {.gate = &Self::Script10HasPlayed,
       .answered = P::TEN,
       .idle = &Self::IdleLoopMeatScale,
       .next = {P::ELEVEN, &Self::Script11HasPlayed}},
      {.gate = &Self::Script11HasPlayed,
       .answered = P::ELEVEN,
       .idle = &Self::IdleLoop2,
       .next = {P::TWELVE, &Self::Script12HasPlayed, &Self::VO_12},
       .fadeInWithNext = &Self::MeatSphere},
      {.gate = &Self::Script12HasPlayed,
       .answered = P::TWELVE,
       .idle = &Self::IdleLoop2,
       .next = {P::THIRTEEN, &Self::Script13HasPlayed, &Self::VO_13},
       .itemWithAnswer = &Self::SidesSphere},
      {.gate = &Self::Script14HasPlayed,
       .answered = P::FOURTEEN,
       .idle = &Self::IdleLoop2,
       .route = &Self::EIGHT_B_Chosen,
       .next = {P::TEN, &Self::Script10HasPlayed, &Self::VO_10},
       .otherwise = {P::FIFTEEN, &Self::Script15HasPlayed, &Self::VO_15},
       .voiceOnOpen = true,
       .itemWithAnswer = &Self::BreadSphere},
      {.gate = &Self::Script16HasPlayed,
       .answered = P::SIXTEEN,
       .idle = &Self::IdleLoop2,
       .darkIdleFor = "17A",
       .route = &Self::EIGHT_A_Chosen,
       .next = {P::TEN, &Self::Script10HasPlayed, &Self::VO_10},
       .otherwise = {P::SEVENTEEN, &Self::Script17HasPlayed, &Self::VO_17},
       .itemLater = &Self::CupSphere},
      {.gate = &Self::Script17HasPlayed,
       .answered = P::SEVENTEEN,
       .idle = &Self::IdleLoopDARKNESS,
       .next = {P::EIGHTEEN, &Self::Script18HasPlayed, &Self::VO_18},
       .fadeInWithNext = &Self::darkSphere},
      {.gate = &Self::Script18HasPlayed,
       .answered = P::EIGHTEEN,
       .idle = &Self::IdleLoop2,
       .delayed = true,
       .next = {P::NINETEEN, &Self::Script19HasPlayed, &Self::VO_19},
       .fadeOutWithAnswer = &Self::darkSphere},
  };
  return table;
}

// A row without `arms` leaves its block's gate open, so the same block would take the next answer.
// Named rows must come before the one without a clip, since branchOf stops at the first match.
std::span<const Self::Branching> Self::branchings() {
  static const Branching table[] = {
      {&Self::Script1HasPlayed,
       P::ONE,
       {{{.clip = "1A",
          .idle = &Self::IdleLoop2,
          .next = P::ONE_A,
          .arms = &Self::Script1AHasPlayed,
          .disarm = &Self::Script2HasPlayed,
          .opens = P::ONE_A},
         {.clip = "1B",
          .idle = &Self::IdleLoop2,
          .next = P::TWO,
          .arms = &Self::Script2HasPlayed,
          .disarm = &Self::Script1AHasPlayed,
          .opens = P::TWO},
         {.idle = &Self::IdleLoop2, .goofed = true}}}},
      {&Self::Script7HasPlayed,
       P::SEVEN,
       {{{.clip = "9",
          .idle = &Self::IdleLoop2,
          .voice = &Self::VO_9,
          .next = P::NINE,
          .arms = &Self::Script9HasPlayed,
          .fadeIn = &Self::darkSphere,
          .switchOff = {&Self::button13C, &Self::button8C},
          .opens = P::NINE},
         {.clip = "7B 1",
          .idle = &Self::IdleLoopWaxPaper,
          .voice = &Self::VO_8,
          .next = P::EIGHT,
          .arms = &Self::Script8HasPlayed,
          .opens = P::EIGHT},
         {.idle = &Self::IdleLoopWaxPaper, .goofed = true}}}},
      {&Self::Script8HasPlayed,
       P::EIGHT,
       {{{.clip = "8A",
          .voice = &Self::VO_16,
          .voiceLater = true,
          .next = P::SIXTEEN,
          .arms = &Self::Script16HasPlayed,
          .route = &Self::EIGHT_A_Chosen,
          .switchOff = {&Self::button13A, &Self::button15A},
          .opens = P::SIXTEEN},
         {.clip = "8B",
          .idle = &Self::IdleLoop2,
          .voice = &Self::VO_14,
          .voiceLater = true,
          .next = P::FOURTEEN,
          .arms = &Self::Script14HasPlayed,
          .route = &Self::EIGHT_B_Chosen,
          .switchOff = {&Self::button13B},
          .opens = P::FOURTEEN},
         {.clip = "9",
          .idle = &Self::IdleLoopDARKNESS,
          .voice = &Self::VO_9,
          .next = P::NINE,
          .arms = &Self::Script9HasPlayed,
          .fadeIn = &Self::darkSphere,
          .switchOff = {&Self::button13C},
          .opens = P::NINE},
         {.clip = "8C", .idle = &Self::IdleLoop2, .goofed = true},
         {.goofed = true}}}},
      {&Self::Script13HasPlayed,
       P::THIRTEEN,
       {{{.clip = "9",
          .idle = &Self::IdleLoopDARKNESS,
          .voice = &Self::VO_9,
          .next = P::NINE,
          .arms = &Self::Script9HasPlayed,
          .fadeIn = &Self::darkSphere,
          .route = &Self::THIRTEEN_C_Chosen,
          .opens = P::NINE},
         {.clip = "13A",
          .idle = &Self::IdleLoop2,
          .voice = &Self::VO_16,
          .voiceLater = true,
          .next = P::SIXTEEN,
          .arms = &Self::Script16HasPlayed,
          .opens = P::SIXTEEN},
         {.clip = "8B",
          .idle = &Self::IdleLoop2,
          .voice = &Self::VO_14,
          .voiceLater = true,
          .next = P::FOURTEEN,
          .arms = &Self::Script14HasPlayed,
          .opens = P::FOURTEEN},
         {}}}},
      // Every name but "15B" opens SIXTEEN, even where step 4 never faded it in.
      {&Self::Script15HasPlayed,
       P::FIFTEEN,
       {{{.clip = "15A",
          .idle = &Self::IdleLoop2,
          .voice = &Self::VO_16,
          .voiceLater = true,
          .next = P::SIXTEEN,
          .arms = &Self::Script16HasPlayed,
          .opens = P::SIXTEEN},
         {.clip = "15B",
          .idle = &Self::IdleLoopDARKNESS,
          .voice = &Self::VO_18,
          .voiceLater = true,
          .next = P::EIGHTEEN,
          .arms = &Self::Script18HasPlayed,
          .fadeIn = &Self::darkSphere,
          .switchOff = {&Self::button17A},
          .opens = P::EIGHTEEN},
         {.clip = "15C", .idle = &Self::IdleLoop2, .ends = true, .opens = P::SIXTEEN},
         {.idle = &Self::IdleLoop2, .opens = P::SIXTEEN}}}},
  };
  return table;
}

// ---------------------------------------------------------------- moments

void Self::awake() {
  if (Player) {
    // The intro is prepared here and played only once update sees that the player is ready.
    Player->setClip(intro);
    Player->prepare();
  }
  // Clears the score, time and answers, so a run does not begin with values that an earlier one
  // left in the store.
  PrefStore& store = prefs();
  store.setInt(keys::TamwickScore, 0);
  store.setInt(keys::ScoreUploaded, 0);
  store.setInt(keys::TamwickTimeSec, 0);
  store.setInt(keys::TamwickTimeMin, 0);
  for (std::string_view key : keys::NumberedQuestions) store.setString(key, "");
  // Unlike the numbered questions, this one starts as incorrect rather than blank, and stays so
  // until something else writes it.
  store.setString(keys::BonusQuestion, keys::BonusIncorrect);
  startRoutine(AlphaFadeIN(SidesMaskOUTSphere));
}

void Self::start() {
  // ONE_A is the scene's to hide.
  for (std::size_t i = 0; i < kPanelCount; ++i)
    if (PanelGroup* p = panels[i].get(); p && static_cast<Panel>(i) != Panel::ONE_A) {
      // Undone in two parts when a panel's turn comes: fadeInPanel brings back the alpha,
      // openPanel the two click flags.
      p->interactable = false;
      p->alpha = 0;
      p->blocksRaycasts = false;
    }
}

void Self::update() {
  // The clock starts with the first update, not with the intro, so the wait for the player to get
  // ready counts too. After each update the seconds are below 60, and the minutes are a whole
  // number held in a float.
  timerMainSec += deltaTime();
  if (timerMainSec >= 60) {
    timerMainSec = 0;  // the excess is dropped, not carried
    timerMainMin += 1;
  }
  // introReady makes this happen once. Without it the intro steps would start again whenever the
  // player is prepared, as it will be for each answer clip.
  if (Player && Player->isPrepared() && !introReady) {
    startRoutine(startIntroVid());
    introReady = true;
  }
}

// Lays out the whole intro from the moment it starts. With a 20 s clip, the first panel and the
// idle loop come in at 19 s; at 20 s the player stops and the panel accepts clicks.
Routine Self::startIntroVid() {
  clipLength = lengthOf(intro);
  const float L = static_cast<float>(clipLength);
  if (PanelGroup* one = panel(Panel::ONE)) one->interactable = false;
  if (whiteSphere2) whiteSphere2->setActive(true);
  if (whiteSphere3) whiteSphere3->setActive(false);
  if (Player) Player->play();
  if (Player2) {
    // Prepared while the intro plays, so the loop can start one second before the intro ends.
    // Looping is switched on only here; reloadIdle changes the clip and does not set it again.
    Player2->setClip(IdleLoop);
    Player2->isLooping = true;
    Player2->prepare();
  }
  after(L - 1.0f, [this] {
    fadeOut(&Self::VideoSphere1);
    fadeInPanel(Panel::ONE);
    if (PanelGroup* one = panel(Panel::ONE)) one->blocksRaycasts = true;
  });
  after(L - 1.0f, [this] {
    if (Player2) Player2->play();
  });
  after(L, [this] {
    if (Player) Player->stop();
  });
  after(L, [this] {
    if (PanelGroup* one = panel(Panel::ONE)) one->interactable = true;
  });
  // Makes this function a coroutine, as its return type needs. The steps above do not depend on
  // it: `after` holds them, and they run long after this routine has ended.
  co_await nextFrame();
}

// ---------------------------------------------------------------- sphere fades

Routine Self::AlphaFadeIN(Ref<SceneObject> sphere) {
  myColor = kFadeGrey;
  myColor2 = kFadeBlack;
  alpha0 = 0;
  // Ends after the first write above 1; a fade-in started meanwhile resets alpha0 for both.
  while (!(alpha0 > 1)) {
    // At the default speed of 1 a lone fade takes about a second. With 0.25 s frames it writes
    // 0.25, 0.5, 0.75, 1.0 and 1.25; the fifth write comes because 1.0 is not yet above 1.
    alpha0 += fadeSpeed * deltaTime();
    // Both colours are shared with the other fades, so the alpha must be set again in each pass,
    // right before the writes. Nothing suspends between here and setColor, so no other fade can
    // slip its own alpha in.
    myColor.a = myColor2.a = alpha0;
    if (Material* m = materialOf(sphere)) {
      m->setColor("_Tint", myColor);
      m->setColor("_Color", myColor2);
    }
    co_await nextFrame();
  }
}

// Counts on alpha1 while fade-ins count on alpha0, so one sphere can fade out as another fades in.
// A second fade-out started meanwhile sets alpha1 back to 1 for both.
Routine Self::AlphaFadeOUT(Ref<SceneObject> sphere) {
  myColor = kFadeGrey;
  myColor2 = kFadeBlack;
  myColor.a = myColor2.a = 1;
  alpha1 = 1;
  while (alpha1 > 0) {
    // With 0.25 s frames the writes are 0.75, 0.5, 0.25 and 0. The last one is at or below zero,
    // so the sphere does not stop partly visible.
    alpha1 -= fadeSpeed * deltaTime();
    myColor.a = myColor2.a = alpha1;
    if (Material* m = materialOf(sphere)) {
      m->setColor("_Tint", myColor);
      m->setColor("_Color", myColor2);
    }
    co_await nextFrame();
  }
}

// One routine for five spheres takes one step off alpha1 per frame; five separate AlphaFadeOUT
// routines would take five. Unlike them, it writes "_Tint" only.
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
  // Alpha stays: the answered panel remains visible until its block fades it.
  for (const Ref<PanelGroup>& ref : panels)
    if (PanelGroup* p = ref.get()) {
      p->interactable = false;
      p->blocksRaycasts = false;
    }
  // The clip is set and prepared now but played 3.0 s later, or 6.0 s in a delayed block, which
  // gives the player time to load it.
  if (Player) Player->setClip(playOnClick);
  // The later steps choose their row by this name. A null clip leaves it empty, which matches no
  // named row and so falls to the row without a clip.
  clipName = playOnClick ? playOnClick->name : std::string();
  if (Player) Player->prepare();

  // Gates change only in steps that run later, so the whole pass sees one state of them. On the
  // first click only Script1HasPlayed is false, so only block 1 is scheduled.
  for (const Gate& g : gates()) {
    if (this->*g.flag) continue;
    // Block 19 has no row in either table, so it is caught by its flag.
    if (g.flag == &Self::Script19HasPlayed) scheduleLastBlock(playOnClick);
    for (const Segment& s : segments())
      if (s.gate == g.flag) {
        // scheduleSegment has its own 3.0 s lead, so the clip of a delayed block starts 6.0 s
        // after the click. The pointer to the row stays valid because the table is static.
        if (s.delayed)
          after(3.0f, [this, block = &s, playOnClick] { scheduleSegment(*block, playOnClick); });
        else
          scheduleSegment(s, playOnClick);
      }
    for (const Branching& b : branchings())
      if (b.gate == g.flag) scheduleBranching(b, playOnClick);
  }
}

// Without a route flag the fixed `next` holds. Block 14, for example, leads to TEN once
// EIGHT_B_Chosen is set, and to FIFTEEN otherwise.
const Self::Next& Self::nextOf(const Segment& block) const {
  return (block.route && !(this->*block.route)) ? block.otherwise : block.next;
}

// Times count from this call, and T is the end of the answer clip. A 10 s clip gives T = 13: it
// plays at 3.0, the idle loop is swapped at 3.5 and starts at 11.0, the next panel fades in from
// 11.7, and at 13.0 that panel opens and the gates move on.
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
    // These fade-ins run beside the one for VideoSphere1 and advance the same alpha0, so together
    // they finish sooner than one alone would.
    if (block->itemWithAnswer) {
      fadeIn(block->itemWithAnswer);
      trayStep();
    }
    // Comes 5.0 s after scheduling, when the fade-in of VideoSphere1 is normally over, so
    // resetting alpha0 does not pull that sphere back.
    if (block->itemLater)
      after(2.0f, [this, block] {
        fadeIn(block->itemLater);
        trayStep();
      });
  });
  // Swaps the idle clip early, so Player2 has until T - 2.0 to prepare it.
  after(3.5f, [this, block] {
    const bool dark = block->darkIdleFor && clipName == block->darkIdleFor;
    reloadIdle(dark ? IdleLoopDARKNESS : this->*block->idle);
  });
  // The panel's 1.0 s tween ends at T - 0.3, just before the panel starts taking clicks at T.
  after(T - 1.3f, [this, block] {
    fadeOut(&Self::VideoSphere1);
    const Next& next = nextOf(*block);
    fadeInPanel(next.panel);
    if (!block->voiceOnOpen) play(next.voice);
    if (block->fadeInWithNext) fadeIn(block->fadeInWithNext);
    if (block->trayWithNext) trayStep();
  });
  // Runs before the step above although it is written after it: the idle loop is already playing
  // for 0.7 s when VideoSphere1 starts to fade away.
  after(T - 2.0f, [this] {
    if (Player2) Player2->play();
  });
  after(T, [this, block] {
    const Next& next = nextOf(*block);
    openPanel(next.panel);
    if (block->voiceOnOpen) play(next.voice);
  });
  // Closing this gate and opening the next belong together. With both open, a click would schedule
  // two blocks; with both closed, it would schedule none.
  after(T, [this, block] {
    if (Player) Player->stop();
    this->*block->gate = true;
    this->*nextOf(*block).gate = false;
  });
}

// Keeps the timetable of scheduleSegment, but the idle clip, the branch and the panel to open are
// each looked up by clipName when their step runs. The gates move at T - 1.3 here, not at T.
void Self::scheduleBranching(const Branching& b, ClipRef clip) {
  clipLength = lengthOf(clip);
  const float T = static_cast<float>(clipLength) + 3.0f;
  const Branching* block = &b;  // the rows are static
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this, block] { answerClipStarts(block->answered); });
  after(3.5f, [this, block] {
    if (!Player2) return;
    Player2->stop();
    // A row without an idle clip, such as "8A", stops Player2 but leaves its clip in place, and
    // the play step at T - 2.0 starts that clip again.
    if (ClipField idle = branchOf(*block).idle) {
      Player2->setClip(this->*idle);
      Player2->prepare();
    }
  });
  after(T - 1.3f, [this, block] {
    fadeOut(&Self::VideoSphere1);
    takeBranch(*block, branchOf(*block));
  });
  after(T - 2.0f, [this] {
    if (Player2) Player2->play();
  });
  // Depends on clipName alone, so it does not matter that takeBranch has already moved the gate.
  // Panel::None opens nothing.
  after(T, [this, block] { openPanel(branchOf(*block).opens); });
  after(T, [this] {
    if (Player) Player->stop();
  });
}

const Self::Branch& Self::branchOf(const Branching& block) const {
  // The first match wins, and a row without a clip matches any name. In block 1 a clip called "1C"
  // passes the rows "1A" and "1B" and takes the third; the two blank rows that fill the array are
  // not reached.
  for (const Branch& b : block.branches)
    if (!b.clip || clipName == b.clip) return b;
  // Reached only if all five rows had names and none of them matched.
  return block.branches.back();
}

void Self::takeBranch(const Branching& block, const Branch& b) {
  if (b.goofed) log("Menu choosing is goofed");
  if (b.voice) {
    // The later voice starts at T - 0.3, once the tween of the next panel is done.
    if (b.voiceLater)
      after(1.0f, [this, voice = b.voice] { play(voice); });
    else
      play(b.voice);
  }
  // `next` is faded in only together with a change of gate. The panel that takes clicks is chosen
  // separately, by `opens`.
  if (b.arms) {
    fadeInPanel(b.next);
    this->*block.gate = true;
    this->*b.arms = false;
    if (b.disarm) this->*b.disarm = true;
  }
  if (b.fadeIn) fadeIn(b.fadeIn);
  // Read later by nextOf, when a block with two possible next panels reaches its own steps.
  if (b.route) this->*b.route = true;
  // Rows may name fewer than two controls; the unused entries are null and are skipped.
  for (ObjectField control : b.switchOff)
    if (control) switchOff(control);
  // Ends at T + 0.48, since this runs at T - 1.3 and waits 1.78 s more. The steps due at T
  // therefore still run before the scene changes.
  if (b.ends) {
    if (sceneFader) sceneFader->setActive(true);
    after(1.0f, [this] { itemsOut(); });
    after(1.78f, [this] { endScenario(); });
  }
}

// Has no next panel and moves no gate. With a 10 s clip, sceneFader comes on at 13.0 and the run
// ends at 14.78.
void Self::scheduleLastBlock(ClipRef clip) {
  clipLength = lengthOf(clip);
  const float T = static_cast<float>(clipLength) + 3.0f;
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this] {
    answerClipStarts(Panel::NINETEEN);
    // For this answer the item spheres start to fade 4.0 s after the click, one second into the
    // clip.
    if (clipName == "19B") after(1.0f, [this] { itemsOut(); });
  });
  after(3.5f, [this] { reloadIdle(IdleLoop2); });
  after(T, [this] {
    if (sceneFader) sceneFader->setActive(true);
    after(1.78f, [this] { endScenario(); });
  });
}

// ---------------------------------------------------------------- small steps

void Self::answerClipStarts(Panel answered) {
  // Brings in the sphere for the answer and, over the same second, removes the panel that
  // waitThenPlay had left visible.
  fadeIn(&Self::VideoSphere1);
  if (PanelGroup* p = panel(answered)) {
    p->interactable = false;
    p->tweenAlpha(0, 1.0f);
  }
}

// Leaves Player2 prepared but stopped; the scheduling methods start it in a step of their own.
void Self::reloadIdle(ClipRef idle) {
  if (!Player2) return;
  Player2->stop();
  Player2->setClip(idle);
  Player2->prepare();
}

// The sphere is looked up when the fade starts, and the routine keeps that reference until it
// ends.
void Self::fadeIn(ObjectField sphere) { startRoutine(AlphaFadeIN(this->*sphere)); }
void Self::fadeOut(ObjectField sphere) { startRoutine(AlphaFadeOUT(this->*sphere)); }

// The tray fades in with the first item only. trayIsActive is not cleared again, so a later item
// does not restart the fade.
void Self::trayStep() {
  if (trayIsActive) return;
  fadeIn(&Self::EmptyTraySphere);
  trayIsActive = true;
}

void Self::itemsOut() {
  startRoutine(AllAlphaFadeOUT(EmptyTraySphere, CupSphere, MeatSphere, SidesSphere, BreadSphere));
}

// Nothing in this class turns the control on again, so the choice stays hidden for the rest of the
// scene.
void Self::switchOff(ObjectField control) {
  if (SceneObject* o = (this->*control).get()) o->setActive(false);
}

// Leaves the alpha alone, so a panel that fadeInPanel has not brought in can take clicks without
// being visible.
void Self::openPanel(Panel which) {
  if (PanelGroup* p = panel(which)) {
    p->interactable = true;
    p->blocksRaycasts = true;
  }
}

void Self::fadeInPanel(Panel which) {
  if (PanelGroup* p = panel(which)) p->tweenAlpha(1, 1.0f);
}

void Self::play(SoundField voice) {
  // Two cases are skipped: a row that names no voice, and a voice field that was not wired.
  if (voice)
    if (SoundSource* s = (this->*voice).get()) s->play();
}

void Self::endScenario() {
  // Truncated toward zero, as every stored clock is.
  prefs().setInt(keys::TamwickTimeSec, static_cast<std::int32_t>(timerMainSec));
  // Minutes and seconds are stored apart: 2 minutes and 5.9 seconds become 2 and 5. Both must be
  // written before the load below is asked for.
  prefs().setInt(keys::TamwickTimeMin, static_cast<std::int32_t>(timerMainMin));
  host().loader().loadScene(4);
}

// Lists the open gates in the order of gates(). A new scene gives "1"; once answer "1B" has moved
// the gate, it gives "2".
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
  // The panels live in one array, so each gets a getter and a setter for its index in place of a
  // plain field. kPanelFields must keep the order of Panel, or a name would wire the wrong panel.
  for (std::size_t i = 0; i < C::kPanelCount; ++i)
    t.property<Ref<PanelGroup>>(
        kPanelFields[i], [i](const C& c) { return c.panels[i]; },
        [i](C& c, Ref<PanelGroup> p) { c.panels[i] = std::move(p); });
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
  // Registered by name so that the answer controls can be bound to it.
  t.method("waitThenPlay", &C::waitThenPlay);
}

}  // namespace trainer

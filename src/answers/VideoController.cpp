/*
 * Runs an interview as a chain of delayed actions on two clip players. Once the intro is prepared,
 * the frame update starts it; each later step waits for a click that hands over an answer's clip.
 * Three flags pick the segment: just one of them is false at a time, and the gate moves on only
 * when a segment's clip has ended. The sphere's tint fades in as an answer starts and out near the
 * end of the intro and of the first two answers, while the next panel appears. The elapsed time is
 * saved just before the next scene loads.
 */
#include "answers/VideoController.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {
constexpr float kGrey = 0.502f;
}  // namespace

// Every wired reference may be unset (the checker only warns), so each use is guarded: a missing
// player, panel or sphere leaves its part of the interview undone rather than stopping it.
void VideoController::awake() {
  if (!Player) return;
  Player->setClip(intro);
  Player->prepare();
}

void VideoController::start() {
  host().headset().requestRefreshRate(72.0f);
  log(fmt::format("Clip Length: {}", clipLength));
  for (PanelGroup* panel : {firstPanelGroup.get(), secondPanelGroup.get(), thirdPanelGroup.get()}) {
    if (!panel) continue;
    panel->interactable = false;
    panel->alpha = 0.0f;
    panel->blocksRaycasts = false;
  }
}

void VideoController::update() {
  timerMainSec += deltaTime();
  if (timerMainSec >= 60.0f) {
    // The excess over a minute is dropped, not carried.
    timerMainSec = 0;
    timerMainMin += 1;
  }
  // Player is prepared again for each answer's clip, so introReady is what keeps the intro from
  // starting a second time.
  if (Player && Player->isPrepared() && !introReady) {
    startIntroVid();
    introReady = true;
  }
}

// The delays count from this call. With a 10 s intro, the idle loop starts and the first panel
// fades in at 9 s, the main player stops at 10 s and the panel takes clicks from 10.5 s.
void VideoController::startIntroVid() {
  clipLength = intro ? intro->length : 0.0;
  const float d = static_cast<float>(clipLength);
  if (firstPanelGroup) firstPanelGroup->interactable = false;
  if (whiteSphere2) whiteSphere2->setActive(true);
  if (whiteSphere3) whiteSphere3->setActive(false);
  if (Player) Player->play();
  if (Player2) {
    Player2->setClip(IdleLoop);
    Player2->isLooping = true;
    Player2->prepare();
  }

  after(d - 1.0f, [this] {
    startRoutine(AlphaFadeOUT());
    if (hitBox) hitBox->setActive(true);
    if (firstPanelGroup) {
      firstPanelGroup->tweenAlpha(1.0f, 1.0f);
      firstPanelGroup->blocksRaycasts = true;
    }
  });
  after(d - 1.0f, [this] {
    if (Player2) Player2->play();
  });
  after(d, [this] {
    if (Player) Player->stop();
  });
  after(d + 0.5f, [this] {
    if (firstPanelGroup) firstPanelGroup->interactable = true;
  });
}

void VideoController::waitThenPlay(ClipRef playOnClick) {
  for (PanelGroup* panel : {firstPanelGroup.get(), secondPanelGroup.get(), thirdPanelGroup.get()})
    if (panel) panel->interactable = false;
  if (Player) {
    Player->setClip(playOnClick);
    Player->prepare();
  }

  // These checks do not exclude each other, yet one click runs one segment: playSegment moves the
  // flags only from a delayed action, so the later checks still see the old values.
  if (!menu1hasPlayed)
    playSegment(playOnClick, firstPanelGroup, firstMenuFader, secondPanelGroup, menu1hasPlayed,
                menu2hasPlayed);
  if (!menu2hasPlayed)
    playSegment(playOnClick, secondPanelGroup, secondMenuFader, thirdPanelGroup, menu2hasPlayed,
                menu3hasPlayed);
  if (!menu3hasPlayed) playLastSegment(playOnClick);
}

void VideoController::playSegment(ClipRef playOnClick, Ref<PanelGroup> panel, Ref<FadeInOut> fader,
                                  Ref<PanelGroup> next, bool& ownFlag, bool& nextFlag) {
  // L is the clip's end counted from the click, after a 3 s lead-in. A 10 s clip gives L = 13: it
  // plays at 3, the idle loop at 11, the fade-out and next panel come at 11.7, the stop at 13, and
  // the panel takes clicks from 13.5.
  clipLength = playOnClick ? playOnClick->length : 0.0;
  const float L = static_cast<float>(clipLength) + 3.0f;
  // The flags are members of this controller, which outlives every timed action it starts.
  bool* own = &ownFlag;
  // Pointers, because capturing the reference parameters by value would copy the bools, and the
  // action would then set the copies.
  bool* nextGate = &nextFlag;

  // The fades run alpha1 down to 0 and alpha0 up past 1 without resetting them; left as they were,
  // the next fade's loop would end at once.
  alpha1 = 1.0f;
  alpha0 = 0.0f;
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this, panel, fader] {
    startRoutine(AlphaFadeIN());
    if (hitBox) hitBox->setActive(false);
    if (panel) panel->interactable = false;
    if (fader) fader->fadeOut();
  });
  after(3.5f, [this] { restartIdle(); });
  after(L - 1.3f, [this, next] {
    startRoutine(AlphaFadeOUT());
    if (hitBox) hitBox->setActive(true);
    if (next) {
      next->tweenAlpha(1.0f, 1.0f);
      next->blocksRaycasts = true;
    }
  });
  after(L - 2.0f, [this] {
    if (Player2) Player2->play();
  });
  // The gate moves before the next panel unlocks at L + 0.5, so a click there finds the new
  // segment.
  after(L, [this, own, nextGate] {
    if (Player) Player->stop();
    *own = true;
    *nextGate = false;
  });
  after(L + 0.5f, [next] {
    if (next) next->interactable = true;
  });
}

void VideoController::playLastSegment(ClipRef playOnClick) {
  alpha1 = 1.0f;
  alpha0 = 0.0f;
  after(3.0f, [this] {
    if (Player) Player->play();
  });
  after(3.0f, [this] {
    startRoutine(AlphaFadeIN());
    if (hitBox) hitBox->setActive(false);
    if (thirdPanelGroup) thirdPanelGroup->interactable = false;
    if (thirdMenuFader) thirdMenuFader->fadeOut();
  });
  after(3.5f, [this] { restartIdle(); });

  // Unlike the first two answers, the last clip starts at the click.
  if (Player) {
    Player->setClip(playOnClick);
    Player->play();
  }
  clipLength = playOnClick ? playOnClick->length : 0.0;
  const float E = static_cast<float>(clipLength) + 1.0f;
  // With a 10 s clip, the scene fader turns on 11 s after the click and the scene loads at 12.78
  // s.
  after(E, [this] {
    if (sceneFader) sceneFader->setActive(true);
    after(1.78f, [this] {
      // The casts drop fractions, so 59.9 s is saved as 59.
      prefs().setInt(keys::InterviewTimeSec, static_cast<std::int32_t>(timerMainSec));
      prefs().setInt(keys::InterviewTimeMin, static_cast<std::int32_t>(timerMainMin));
      host().loader().loadScene(sceneToLoad);
    });
  });
}

void VideoController::restartIdle() {
  if (!Player2) return;
  Player2->stop();
  Player2->prepare();
}

void VideoController::writeTint() {
  if (!VideoSphere1) return;
  Material& material = VideoSphere1->material;
  material.setColor("_Tint", myColor);
  // Read back, so the log shows what the material holds rather than what was asked for.
  const Color shown = material.getColor("_Tint");
  // Formatted on the stack: a fade writes this line every frame.
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "_Tint ({:.3f}, {:.3f}, {:.3f}, {:.3f})", shown.r, shown.g,
                 shown.b, shown.a);
  log(std::string_view(line.data(), line.size()));
}

Routine VideoController::AlphaFadeOUT() {
  myColor = {kGrey, kGrey, kGrey, 1.0f};
  // With a fadeSpeed of 1 this takes about a second. The test comes before the step, so the last
  // alpha written can fall slightly below 0. fadeSpeed must be above 0 for the loop to end.
  while (alpha1 > 0.0f) {
    alpha1 -= fadeSpeed * deltaTime();
    myColor.a = alpha1;
    writeTint();
    co_await nextFrame();
  }
}

Routine VideoController::AlphaFadeIN() {
  myColor = {kGrey, kGrey, kGrey, 0.0f};
  while (alpha0 <= 1.0f) {
    alpha0 += fadeSpeed * deltaTime();
    myColor.a = alpha0;
    writeTint();
    co_await nextFrame();
  }
}

TRAINER_REGISTER(VideoController) {
  t.field("Player", &VideoController::Player);
  t.field("Player2", &VideoController::Player2);
  t.field("intro", &VideoController::intro);
  t.field("IdleLoop", &VideoController::IdleLoop);
  t.field("VideoSphere1", &VideoController::VideoSphere1);
  t.field("fadeSpeed", &VideoController::fadeSpeed);
  t.field("sceneFader", &VideoController::sceneFader);
  t.field("firstMenuFader", &VideoController::firstMenuFader);
  t.field("secondMenuFader", &VideoController::secondMenuFader);
  t.field("thirdMenuFader", &VideoController::thirdMenuFader);
  t.field("firstPanelGroup", &VideoController::firstPanelGroup);
  t.field("secondPanelGroup", &VideoController::secondPanelGroup);
  t.field("thirdPanelGroup", &VideoController::thirdPanelGroup);
  t.field("whiteSphere2", &VideoController::whiteSphere2);
  t.field("whiteSphere3", &VideoController::whiteSphere3);
  t.field("hitBox", &VideoController::hitBox);
  t.field("sceneToLoad", &VideoController::sceneToLoad);
  t.method("waitThenPlay", &VideoController::waitThenPlay);
}

}  // namespace trainer

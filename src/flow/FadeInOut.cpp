/*
 * Fades the group found in awake by running FadeTwo as a routine, with fadeIn and fadeOut choosing
 * only its arguments.
 */
#include "flow/FadeInOut.h"

#include <algorithm>

#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void FadeInOut::awake() { Group = getComponent<PanelGroup>(); }

void FadeInOut::fadeIn() { startRoutine(FadeTwo(1.0f, 1.0f, true)); }

void FadeInOut::fadeOut() { startRoutine(FadeTwo(0.0f, 1.0f, false)); }

// A fader without its group (content must give it one; code need not) fades nothing.
Routine FadeInOut::FadeTwo(float TargetAlpha, float FadeTime, bool enable) {
  if (!Group) co_return;
  float t = 0.0f;
  // Starting from the current alpha avoids a jump: from 0.5 to 1 over one second, the alpha is
  // 0.75 halfway.
  const float a0 = Group->alpha;
  if (!enable) Group->blocksRaycasts = false;
  while (t <= FadeTime) {
    t += deltaTime();
    Group->alpha = a0 + (TargetAlpha - a0) * std::min(1.0f, std::max(0.0f, t / FadeTime));
    co_await endOfFrame();
    // The group may have gone during the wait.
    if (!Group) co_return;
  }
  Group->alpha = TargetAlpha;
  if (enable) Group->blocksRaycasts = true;
}

TRAINER_REGISTER(FadeInOut) {
  t.needs<PanelGroup>();
  t.method("fadeIn", &FadeInOut::fadeIn);
  t.method("fadeOut", &FadeInOut::fadeOut);
}

}  // namespace trainer

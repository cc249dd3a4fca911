/*
 * Fades a group's alpha once per frame in a routine, where raising tweenId_ makes an older tween
 * stop without touching tweening_.
 */
#include "platform/PanelGroup.h"

#include <algorithm>

#include "platform/Host.h"

namespace trainer {

void PanelGroup::tweenAlpha(float target, float seconds) {
  startRoutine(tween(alpha, target, seconds, ++tweenId_));
}

bool PanelGroup::isTweening() const { return tweening_; }

Routine PanelGroup::tween(float from, float target, float seconds, unsigned id) {
  tweening_ = true;
  double t = 0;
  while (true) {
    co_await nextFrame();
    if (id != tweenId_) co_return;  // replaced by a newer tween
    t += host().deltaTimeExact();
    // Lands exactly on the target; a duration of zero or less does so on the next frame.
    if (seconds <= 0 || t >= seconds) {
      alpha = target;
      tweening_ = false;
      co_return;
    }
    alpha = from + (target - from) * static_cast<float>(std::clamp(t / seconds, 0.0, 1.0));
  }
}

}  // namespace trainer

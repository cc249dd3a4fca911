#pragma once
// The count that SceneManger and Initializer keep while their fader object is shown.
#include "platform/Host.h"

namespace trainer::fader {

// Frame times summed in single precision fall a little short of the clock (2 s at 72 frames a
// second sums to 1.9999965); the slack keeps a change due at 2.0 s on the frame at 2.0 s.
inline constexpr float kSumSlack = 1e-4f;

// Adds this frame while `fader` is shown; once the total reaches `fadeTime`, asks for the scene
// and starts over. The total is not reset when the fader hides: it adds up over every showing.
inline void count(Host& host, const Ref<SceneObject>& fader, float& timeSinceLast, float fadeTime,
                  int sceneToLoad) {
  if (!fader || !fader->activeInHierarchy()) return;
  timeSinceLast += host.deltaTime();
  if (timeSinceLast + kSumSlack >= fadeTime) {
    host.loader().loadScene(sceneToLoad);
    timeSinceLast = 0;
  }
}

}  // namespace trainer::fader

#pragma once
#include <cstdint>

#include "flow/FadeInOut.h"
#include "platform/ClipPlayer.h"
#include "platform/Color.h"
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// The interview scenario: the intro, then three question panels, each answer playing its clip
// between stretches of the idle loop; the third answer ends the interview.
class VideoController : public Script {
 public:
  // Wired in the scene.
  Ref<ClipPlayer> Player;
  Ref<ClipPlayer> Player2;
  ClipRef intro = nullptr;
  ClipRef IdleLoop = nullptr;
  Ref<Renderer> VideoSphere1;
  float fadeSpeed = 1.0f;
  Ref<SceneObject> sceneFader;
  Ref<FadeInOut> firstMenuFader;
  Ref<FadeInOut> secondMenuFader;
  Ref<FadeInOut> thirdMenuFader;
  Ref<PanelGroup> firstPanelGroup;
  Ref<PanelGroup> secondPanelGroup;
  Ref<PanelGroup> thirdPanelGroup;
  Ref<SceneObject> whiteSphere2;
  Ref<SceneObject> whiteSphere3;
  Ref<SceneObject> hitBox;
  // The build index loaded once the interview is over.
  std::int32_t sceneToLoad = 4;

  // Run state: never wired; public so tools and tests can read it.
  Color myColor;
  float alpha1 = 1.0f;
  float alpha0 = 0.0f;
  double clipLength = 0;
  bool menu1hasPlayed = false;
  bool menu2hasPlayed = true;
  bool menu3hasPlayed = true;
  bool introReady = false;
  float timerMainSec = 0;
  float timerMainMin = 0;

  void awake() override;
  void start() override;
  void update() override;

  void startIntroVid();
  // Bound to each answer button with the answer's clip.
  void waitThenPlay(ClipRef playOnClick);

  Routine AlphaFadeIN();
  Routine AlphaFadeOUT();

 private:
  // Segment blocks 1 and 2: panel `from` fades out, panel `to` fades in; the gate moves at the end.
  void playSegment(ClipRef playOnClick, Ref<PanelGroup> panel, Ref<FadeInOut> fader, Ref<PanelGroup> next,
                   bool& ownFlag, bool& nextFlag);
  void playLastSegment(ClipRef playOnClick);
  // Stops the idle loop and prepares it again.
  void restartIdle();
  void writeTint();
};

}  // namespace trainer

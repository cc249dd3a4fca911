#pragma once
#include <string>

#include "platform/Component.h"
#include "platform/Handle.h"

namespace trainer {

class SceneObject;

// A video asset: a name and a length; declared in the content.
struct Clip {
  std::string name;
  double length = 0;
  std::string videoFile;
};
using ClipRef = const Clip*;

// A video surface. Preparing takes `prepareTime` seconds (0: ready in the next frame). Where a
// front end shows the picture itself, the host waits for its word as well (see advance).
class ClipPlayer : public Component {
 public:
  bool isLooping = false;
  double prepareTime = 0;
  // The object whose renderer shows the picture; a front end draws the clip there.
  Ref<SceneObject> surface;

  ClipRef clip() const { return clip_; }
  // A new clip is not prepared.
  void setClip(ClipRef clip);
  void prepare();
  bool isPrepared() const { return prepared_; }
  // On an unprepared player: prepares, then plays. On a playing player: keeps playing.
  void play();
  // Position back to 0.
  void stop();
  bool isPlaying() const { return playing_ || playPending_; }
  double position() const { return position_; }
  int playCount() const { return playCount_; }

  // Called by the host in step 1 of every frame. With `mediaWait` above 0 a front end plays the
  // clips: preparing also waits until it reports the clip's media ready, or `mediaWait` seconds
  // have passed without a word, so a file that never loads does not hold the scenario.
  void advance(double dt, double mediaWait = 0);
  // The front end's word that the current clip's media can play through (or will never load);
  // it holds until the clip changes.
  void mediaReady() { mediaReady_ = true; }

 private:
  ClipRef clip_ = nullptr;
  bool preparing_ = false;
  bool prepared_ = false;
  bool playing_ = false;
  bool playPending_ = false;
  bool mediaReady_ = false;
  double prepareLeft_ = 0;
  double prepareWaited_ = 0;
  double position_ = 0;
  int playCount_ = 0;
};

}  // namespace trainer

#pragma once
// A sound on an object: play and stop; counts plays so tests and the log can tell.
#include <string>

#include "platform/Component.h"

namespace trainer {

class SoundSource : public Component {
 public:
  std::string soundName;
  bool loop = false;
  // Plays when its object first becomes active in the hierarchy (scene content, like the music).
  bool playOnAwake = false;
  void play() {
    playing_ = true;
    ++playCount_;
  }
  void stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  int playCount() const { return playCount_; }

 private:
  friend class Host;
  bool playing_ = false;
  bool awoken_ = false;
  int playCount_ = 0;
};

}  // namespace trainer

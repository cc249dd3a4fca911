/*
 * Runs a clip's playback as a small state machine moved on by advance: prepare starts a countdown,
 * play on an unprepared player only notes the wish, and advance turns that into playing once the
 * countdown and the media wait are both over. Once prepared, a player stays so until setClip
 * changes the clip.
 */
#include "platform/ClipPlayer.h"

#include <cmath>

namespace trainer {

void ClipPlayer::setClip(ClipRef clip) {
  if (clip == clip_) return;
  clip_ = clip;
  preparing_ = prepared_ = playing_ = playPending_ = mediaReady_ = false;
  position_ = 0;
}

// Leaves mediaReady_ alone, so a word from the front end that came before this call still counts.
void ClipPlayer::prepare() {
  if (prepared_ || preparing_ || !clip_) return;
  preparing_ = true;
  prepareLeft_ = prepareTime;
  prepareWaited_ = 0;
}

void ClipPlayer::play() {
  if (!clip_) return;
  if (playing_) return;
  if (!prepared_) {
    prepare();
    playPending_ = true;
    return;
  }
  playing_ = true;
  ++playCount_;
}

void ClipPlayer::stop() {
  playing_ = playPending_ = false;
  position_ = 0;
}

// The position moves before preparation is looked at, so a clip that starts in this call stays at
// 0 until the next one.
void ClipPlayer::advance(double dt, double mediaWait) {
  if (playing_ && clip_) {
    position_ += dt;
    if (position_ >= clip_->length) {
      if (isLooping && clip_->length > 0) {
        // One step whatever the ratio: a clip far shorter than a frame must not cost a loop per
        // length in the frame.
        position_ = std::fmod(position_, clip_->length);
      } else {
        playing_ = false;
        position_ = clip_->length;
      }
    }
  }
  if (preparing_) {
    prepareLeft_ -= dt;
    prepareWaited_ += dt;
    // Ten steps of 0.1 sum to just under 1; the tolerance keeps a wait of 1 from taking an
    // eleventh.
    const bool mediaDone = mediaWait <= 0 || mediaReady_ || prepareWaited_ >= mediaWait - 1e-9;
    if (prepareLeft_ <= 1e-9 && mediaDone) {
      preparing_ = false;
      prepared_ = true;
      if (playPending_) {
        playPending_ = false;
        playing_ = true;
        ++playCount_;
      }
    }
  }
}

}  // namespace trainer

#pragma once
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"
#include "platform/SoundSource.h"

namespace trainer {

class Host;

// Keeps one background music object alive across the restaurant's closing scenes.
class MusicPlayerDND : public Script {
 public:
  // The application's single music player, shared by every instance (held by the host).
  struct ClassWide {
    Ref<SoundSource> musicPlayer;
  };
  static Ref<SoundSource>& musicPlayer(Host& host);

  Ref<SceneObject> DNDMusic;

  void awake() override;
  void update() override;

 private:
  Ref<SoundSource> Music;
};

}  // namespace trainer

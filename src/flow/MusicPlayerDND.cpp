/*
 * Uses a class-wide slot to recognise a music player that is already running: an instance that
 * finds the slot empty puts its own sound source there, while one that finds it filled destroys
 * its own object. Each update then compares the active scene's name with a fixed list and destroys
 * DNDMusic in a scene outside it.
 */
#include "flow/MusicPlayerDND.h"

#include <array>
#include <string_view>

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

namespace {
// The scenes through which the music plays on.
constexpr std::array<std::string_view, 3> kMusicScenes{"6. Tamwick Scoreboard", "5. Tamwick End",
                                                       "4. Bonus Point Scene"};
}  // namespace

Ref<SoundSource>& MusicPlayerDND::musicPlayer(Host& host) { return host.classWide<ClassWide>().musicPlayer; }

void MusicPlayerDND::awake() {
  if (DNDMusic) {
    Music = DNDMusic->getComponent<SoundSource>();
    host().keepAcrossScenes(*DNDMusic);
  }
  Ref<SoundSource>& player = musicPlayer(host());
  if (player) {
    host().destroy(object());
    return;
  }
  player = Music;
}

void MusicPlayerDND::update() {
  const std::string& scene = host().loader().activeSceneName();
  // The names are compared in full, number prefix included, so renaming one of these scenes means
  // changing the list too.
  for (std::string_view name : kMusicScenes)
    if (scene == name) return;
  if (DNDMusic) host().destroy(*DNDMusic);
}

TRAINER_REGISTER(MusicPlayerDND) { t.field("DNDMusic", &MusicPlayerDND::DNDMusic); }

}  // namespace trainer

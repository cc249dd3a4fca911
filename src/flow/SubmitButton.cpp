/*
 * Loads the next scene in the background while the player types, with its activation held back.
 * start resets the controls and launches LoadScene, which reports the progress each frame. update
 * unlocks submit once there are enough initials and the load has reached kReady. A click stores
 * the initials, shows the sphere and lets the scene activate after a delay.
 */
#include "flow/SubmitButton.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {
constexpr float kReady = 0.9f;  // where a gated load holds
}  // namespace

void SubmitButton::start() {
  if (whiteSphere) whiteSphere->setActive(false);
  if (button) {
    button->interactable = false;
    listen(button->onClick(), [this] { TaskOnClick(); });
  }
  if (Keys) Keys->interactable = true;
  startRoutine(LoadScene());
}

Routine SubmitButton::LoadScene() {
  async = host().loader().loadSceneAsync(sceneToLoad);
  async->setAllowSceneActivation(false);
  while (!async->isDone()) {
    if (async->progress() >= kReady) {
      if (loadingButton) loadingButton->interactable = false;
      if (Loading) Loading->text = "Ready";
    } else {
      if (loadingButton) loadingButton->interactable = true;
      // A progress of 0.456 is 45.6 after scaling and shows as "46% Until Ready".
      if (Loading) Loading->text = fmt::format("{}% Until Ready", std::lround(async->progress() * 100.0f));
    }
    co_await nextFrame();
  }
}

std::size_t SubmitButton::initialsLength() const {
  if (!Initials) return 0;
  std::size_t n = 0;
  // UTF-8 continuation bytes have the bit pattern 10xxxxxx and are not counted, so an accented
  // letter stored in two bytes adds one.
  for (unsigned char c : Initials->text) n += (c & 0xC0) != 0x80;
  return n;
}

void SubmitButton::update() {
  const std::size_t length = initialsLength();
  // Three or four characters can be submitted: at three the keys still work, at four they lock.
  if (button) button->interactable = length > 2 && async && async->progress() >= kReady;
  if (Keys) Keys->interactable = length < 4;
}

void SubmitButton::TaskOnClick() {
  const std::string text = Initials ? Initials->text : std::string();
  prefs().setString(keys::TamwickInitials, text);
  log("Tamwick Initials " + text);
  if (whiteSphere) whiteSphere->setActive(true);
  after(1.0f, [this] {
    if (async) async->setAllowSceneActivation(true);
  });
}

TRAINER_REGISTER(SubmitButton) {
  t.field("Initials", &SubmitButton::Initials);
  t.field("Loading", &SubmitButton::Loading);
  t.field("button", &SubmitButton::button);
  t.field("loadingButton", &SubmitButton::loadingButton);
  t.field("Keys", &SubmitButton::Keys);
  t.field("sceneToLoad", &SubmitButton::sceneToLoad);
  t.field("whiteSphere", &SubmitButton::whiteSphere);
}

}  // namespace trainer

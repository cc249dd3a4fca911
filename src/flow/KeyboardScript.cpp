#include "flow/KeyboardScript.h"

#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void KeyboardScript::start() {
  text = object().getComponentInChildren<TextLabel>();
  if (button) listen(button->onClick(), [this] { TaskOnClick(); });
}

void KeyboardScript::TaskOnClick() {
  // No length limit here: the submit script locks the keys at four characters.
  if (Initials && text) Initials->text += text->text;
}

TRAINER_REGISTER(KeyboardScript) {
  t.needsOnOrBelow<TextLabel>();
  t.field("Initials", &KeyboardScript::Initials);
  t.field("button", &KeyboardScript::button);
}

}  // namespace trainer

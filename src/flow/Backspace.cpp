#include "flow/Backspace.h"

#include "platform/TypeRegistry.h"

namespace trainer {

void Backspace::start() {
  if (button) listen(button->onClick(), [this] { TaskOnClick(); });
}

void Backspace::TaskOnClick() {
  if (!Initials) return;
  std::string& s = Initials->text;
  if (s.empty()) return;
  // A character is a whole UTF-8 sequence: drop its continuation bytes with it.
  std::size_t end = s.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.erase(end);
}

TRAINER_REGISTER(Backspace) {
  t.field("Initials", &Backspace::Initials);
  t.field("button", &Backspace::button);
}

}  // namespace trainer

/*
 * Writes the label's text as it stands at the moment of the call; with no label or an empty key it
 * stores nothing.
 */
#include "flow/TextToPref.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void TextToPref::Store() {
  if (text && !key.empty()) prefs().setString(key, text->text);
}

TRAINER_REGISTER(TextToPref) {
  t.field("text", &TextToPref::text);
  t.field("key", &TextToPref::key);
  t.method("Store", &TextToPref::Store);
}

}  // namespace trainer

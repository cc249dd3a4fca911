/*
 * Switches its own object off on awake unless the host's settings have authorMode set.
 */
#include "flow/AuthorOnly.h"

#include "platform/Host.h"
#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void AuthorOnly::awake() {
  if (!host().settings().authorMode) object().setActive(false);
}

TRAINER_REGISTER(AuthorOnly) {}

}  // namespace trainer

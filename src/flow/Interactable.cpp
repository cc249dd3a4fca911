/*
 * A press flips only the renderer's enabled flag and leaves the object itself active, so a second
 * press brings the mesh back.
 */
#include "flow/Interactable.h"

#include "platform/MeshRenderer.h"
#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Interactable::Pressed() {
  if (auto* mesh = getComponent<MeshRenderer>()) mesh->setEnabled(!mesh->enabled());
}

TRAINER_REGISTER(Interactable) { t.needs<MeshRenderer>(); }

}  // namespace trainer

#include "platform/Selectable.h"

#include "platform/PanelGroup.h"
#include "platform/SceneObject.h"

namespace trainer {

bool Selectable::isInteractable() const {
  if (!interactable) return false;
  for (const SceneObject* o = &object(); o; o = o->parent())
    for (auto* g : o->getComponents<PanelGroup>())
      if (!g->interactable) return false;
  return true;
}

}  // namespace trainer

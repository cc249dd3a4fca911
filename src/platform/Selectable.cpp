#include "platform/Selectable.h"

#include "platform/PanelGroup.h"
#include "platform/SceneObject.h"

namespace trainer {

bool Selectable::isInteractable() const {
  if (!interactable) return false;
  // Read every frame by the front end: a walk that builds no list.
  for (const SceneObject* o = &object(); o; o = o->parent())
    for (const auto& c : o->components())
      if (const auto* g = kindCast<PanelGroup>(c.get()); g && g->isAlive() && !g->interactable) return false;
  return true;
}

}  // namespace trainer

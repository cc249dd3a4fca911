/*
 * Rewrites the group's alpha and input flags on each update, so a change made elsewhere is undone
 * by the next one.
 */
#include "flow/MenuHide.h"

#include "platform/TypeRegistry.h"

namespace trainer {

void MenuHide::update() {
  if (!menu) return;
  menu->alpha = 0;
  menu->interactable = false;
  menu->blocksRaycasts = false;
}

TRAINER_REGISTER(MenuHide) { t.field("menu", &MenuHide::menu); }

}  // namespace trainer

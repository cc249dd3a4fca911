/*
 * Searches the host's object trees root by root for a button by its label text, stopping at the
 * first clickable match.
 */
#include "run/Keys.h"

#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/Selectable.h"
#include "platform/TextLabel.h"

namespace trainer::run {

Button* keyLabelled(Host& host, std::string_view label, bool* seen) {
  Button* found = nullptr;
  if (seen) *seen = false;
  for (SceneObject* root : host.roots())
    root->forEachInTree([&](SceneObject& o) {
      if (found) return;
      Button* b = o.getComponent<Button>();
      if (!b) return;
      const TextLabel* text = o.getComponentInChildren<TextLabel>();
      if (!text || text->text != label) return;
      if (seen) *seen = true;
      // An unclickable match sets only `seen`, and the search goes on.
      if (host.isClickable(*b)) found = b;
    });
  return found;
}

}  // namespace trainer::run

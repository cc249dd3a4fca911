#pragma once
#include <string>

#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// Stores what a text label shows under a key when a control bound to Store is pressed: the
// initials scene keeps the typed initials for a module that reads them under its own key.
class TextToPref : public Script {
 public:
  Ref<TextLabel> text;
  std::string key;

  void Store();
};

}  // namespace trainer

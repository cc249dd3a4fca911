#pragma once
// A clickable button; clicks reach it only through the host's UI dispatch.
#include "platform/Selectable.h"

namespace trainer {

class Button : public Selectable {
 public:
  UiSink<> onClick() { return onClick_.sink(); }

 private:
  friend class Host;  // clicks reach a button only through the host's UI dispatch
  void press() { onClick_.fire(); }
  UiEvent<> onClick_;
};

}  // namespace trainer

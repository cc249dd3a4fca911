#pragma once
// The viewer's eye; the main one is the head.
#include "platform/Component.h"

namespace trainer {

class Camera : public Component {
 public:
  bool isMain = true;
};

}  // namespace trainer

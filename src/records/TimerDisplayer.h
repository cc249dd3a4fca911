#pragma once
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// Holds the section time labels of a scene; no behaviour.
class TimerDisplayer : public Script {
 public:
  Ref<TextLabel> chairTimeText;
  Ref<TextLabel> windowTimeText;
  Ref<TextLabel> outletTimeText;
  Ref<TextLabel> saftyTimeText;
  Ref<TextLabel> totalTimeText;
};

}  // namespace trainer

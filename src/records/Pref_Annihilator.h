#pragma once
#include "platform/Script.h"

namespace trainer {

// Wipes the whole store when its scene starts, then asks for a 72 Hz display. The upload outbox
// is a file, not a key, so unsent results survive the wipe.
class Pref_Annihilator : public Script {
 public:
  void start() override;
};

}  // namespace trainer

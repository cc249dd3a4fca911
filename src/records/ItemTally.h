#pragma once
#include <cstdint>
#include <string>

#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"
#include "records/ItemScoreBase.h"

namespace trainer {

// The item selection's running tally and its results in words, from a score keeper's total: how
// many items are still to find, how many were found of all, and a verdict that follows the
// share found. Texts change only when the total does.
class ItemTally : public Script {
 public:
  Ref<ItemScoreBase> keeper;
  std::int32_t itemsInAll = 21;
  Ref<TextLabel> toFindText;   // "5 items to find", "1 item to find", else `allFoundLine`
  Ref<TextLabel> foundText;    // "16 of 21 items found"
  Ref<TextLabel> verdictText;  // one of the three lines below
  std::string allFoundLine = "Every item found";
  std::string allFoundVerdict;
  std::string mostFoundVerdict;
  std::string fewFoundVerdict;
  // The share of the items from which "most" were found.
  float mostFoundShare = 0.75f;

  void update() override;

 private:
  std::int32_t shown_ = -1;
};

}  // namespace trainer

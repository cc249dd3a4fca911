#pragma once
#include "records/ItemScoreBase.h"

namespace trainer {

// Item-selection score keeper whose summary labels each section with its shown count and time.
class PACAScoreKeeper : public ItemScoreBase {
 public:
  void saveOutScores();
};

}  // namespace trainer

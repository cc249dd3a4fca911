#pragma once
#include "records/ItemScoreBase.h"

namespace trainer {

// Item-selection score keeper whose summary is the bare section counts.
class ScoreKeeper : public ItemScoreBase {
 public:
  void saveOutScores();
};

}  // namespace trainer

#pragma once
#include <string>

#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"
#include "records/ResultsFile.h"

namespace trainer {

// The restaurant scoreboard: the ten best players of the restaurant results file, read when its scene starts;
// among equal scores the player whose first line is latest comes first.
class CSV_Reader_PointAndClick : public Script {
 public:
  Ref<TextLabel> scoreText;
  Ref<TextLabel> initialsText;

  void start() override;
  void ReadString();
  std::string getPath() const;
  // Deletes the restaurant results file; the labels keep what they show.
  void ClearList();

 private:
  results::BestScores playerScores;
};

}  // namespace trainer

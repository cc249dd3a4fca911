#pragma once
#include <string>

#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"
#include "records/ResultsFile.h"

namespace trainer {

// The interview scoreboard: the ten best players of the interview results file, read when its scene starts;
// among equal scores the earliest player in the file comes first.
class CSV_Reader_Interview : public Script {
 public:
  Ref<TextLabel> scoreText;
  Ref<TextLabel> initialsText;

  void start() override;
  void ReadString();
  std::string getPath() const;

 private:
  results::BestScores playerScores;
};

}  // namespace trainer

#pragma once
#include <string>

#include "platform/Button.h"
#include "platform/Color.h"
#include "platform/Script.h"

namespace trainer {

// Stores the answer record of a pressed restaurant button under its panel's name, reading the
// verdict back from the colour the verdict handler has just given it.
class ButtonPlayerPrefMaker : public Script {
 public:
  std::string answer;
  std::string question;
  Color32 red{255, 0, 0, 255};
  Color32 green{0, 255, 0, 255};
  std::string CorrectOrIncorrect;

  void ButtonToAdd(Button* button);
};

}  // namespace trainer

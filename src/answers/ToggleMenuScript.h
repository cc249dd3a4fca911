#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Color.h"
#include "platform/Script.h"
#include "platform/Toggle.h"

namespace trainer {

// Value-changed handlers of a multi-select question's toggles: recolour the switched toggle, edit
// the question's answer record and, for right toggles, move the restaurant score.
class ToggleMenuScript : public Script {
 public:
  Color32 toggleONColor{115, 115, 115, 255};
  Color32 toggleGreen{0, 255, 0, 255};
  Color32 toggleRed{255, 0, 0, 255};
  Color32 toggleNormalColor{200, 200, 200, 255};
  Color32 toggleHighlightColor{255, 255, 255, 255};
  std::int32_t TamwickScore = 0;
  std::string answer;
  std::string question;
  std::string allToggleAnswers;

  void CorrectAnswer(Toggle* toggleToChange);
  void IncorrectAnswer(Toggle* toggleToChange);

  // `record` without each whole entry `entry`: only an occurrence at the start of the record,
  // right after the end of an earlier entry or right after a submit's count ("1/3") counts, so
  // "Cheese [C], " leaves "Blue Cheese [C], " alone.
  static std::string removeEntry(std::string_view record, std::string_view entry);

 private:
  void recolour(Toggle& toggle, Color32 verdict) const;
};

}  // namespace trainer

#pragma once
#include <cstdint>
#include <string>

#include "platform/Button.h"
#include "platform/Color.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"

namespace trainer {

class SceneObject;

// The submit button of a multi-select question: counts the right toggles that are on, shows the
// count on the button's label and appends it to the question's answer record.
class ToggleCounter : public Script {
 public:
  Ref<Toggle> toggle;
  Ref<SceneObject> toggleMenu;
  Ref<Button> submitButton;
  Ref<TextLabel> submitButtonText;
  std::int32_t NumberOfCorrect = 0;
  std::int32_t TotalCorrect = 0;
  Color32 toggleGreen{0, 255, 0, 255};
  std::string question;
  std::string allToggleAnswers;

  void start() override;
  void TaskOnClick();
};

}  // namespace trainer

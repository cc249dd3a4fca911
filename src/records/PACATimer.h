#pragma once
#include <string>
#include <string_view>

#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// A section timer: counts only while its section's menu is interactable, shows a running mm:ss
// clock, and freezes for good at its first end operation.
class PACATimer : public Script {
 public:
  Ref<PanelGroup> attachedMenu;
  Ref<PanelGroup> timerMenu;
  Ref<TextLabel> mainTimerText;
  Ref<TextLabel> FinalTime;
  std::string FinalTime2;
  float timerMainSec = 0;
  float timerMainMin = 0;
  bool Bool = true;

  void update() override;
  void endAndSaveChair();
  void endAndSaveWindow();
  void endAndSaveOutlet();
  void endAndSaveSafety();
  void endAndSaveALL();

 private:
  std::string timeText() const;
  void endSection(std::string_view prefix, std::string_view key);
};

}  // namespace trainer

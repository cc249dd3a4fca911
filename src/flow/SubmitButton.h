#pragma once
#include <cstdint>
#include <memory>

#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/SceneLoader.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// Owns the background load of the scene after the initials scene, locks submit and the keys,
// stores the initials and opens the load's gate a second after submit.
class SubmitButton : public Script {
 public:
  Ref<TextLabel> Initials;
  Ref<TextLabel> Loading;
  Ref<Button> button;
  Ref<Button> loadingButton;
  Ref<PanelGroup> Keys;
  std::int32_t sceneToLoad = 0;
  Ref<SceneObject> whiteSphere;

  void start() override;
  void update() override;
  void TaskOnClick();
  Routine LoadScene();

  // Characters of the display (UTF-8 sequences, not bytes).
  std::size_t initialsLength() const;

 private:
  std::shared_ptr<AsyncLoad> async;
};

}  // namespace trainer

/*
 * Subscribes at start to its question's answered signal and writes the right or wrong text into
 * the label on the same object.
 */
#include "answers/VerdictLine.h"

#include "platform/SceneObject.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void VerdictLine::start() {
  if (!feedback) return;
  listen(feedback->answered(), [this](bool right) {
    // Looked up at each answer; without a label the answer goes unshown.
    if (auto* label = getComponent<TextLabel>()) label->text = right ? rightText : wrongText;
  });
}

TRAINER_REGISTER(VerdictLine) {
  t.needs<trainer::TextLabel>();
  t.field("feedback", &VerdictLine::feedback);
  t.field("rightText", &VerdictLine::rightText);
  t.field("wrongText", &VerdictLine::wrongText);
}

}  // namespace trainer

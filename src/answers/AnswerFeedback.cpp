#include "answers/AnswerFeedback.h"

#include <algorithm>

#include "answers/Verdict.h"
#include "platform/SceneObject.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"

namespace trainer {

// Listeners run after the scene's bindings, so the verdict handler has coloured the press and
// the scenario controller has closed the panel by the time this looks.
void AnswerFeedback::start() {
  object().forEachChild([this](SceneObject& child) {
    if (Button* button = child.getComponent<Button>())
      listen(button->onClick(), [this, ref = Ref<Button>(button)] {
        if (ref) mark(*ref);
      });
    return true;
  });
}

bool AnswerFeedback::isRight(const Selectable& control) const {
  return std::any_of(rightAnswers.begin(), rightAnswers.end(),
                     [&](const Ref<Selectable>& r) { return r.get() == &control; });
}

void AnswerFeedback::mark(Button& pressed) {
  const bool right = isRight(pressed);
  if (lockOnAnswer) {
    object().forEachChild([](SceneObject& child) {
      if (Button* button = child.getComponent<Button>()) button->interactable = false;
      return true;
    });
    verdict::paint(pressed, right ? verdict::kRight : verdict::kWrong);
  }
  if (showRightAnswer)
    for (const Ref<Selectable>& answer : rightAnswers) {
      if (!answer || answer.get() == &pressed || !answer->object().activeInHierarchy()) continue;
      // A ticked right item already shows its green.
      if (const auto* toggle = dynamic_cast<const Toggle*>(answer.get()); toggle && toggle->isOn) continue;
      answer->colors.disabledColor = revealColor;
    }
  answered_.fire(right);
}

TRAINER_REGISTER(AnswerFeedback) {
  t.field("rightAnswers", &AnswerFeedback::rightAnswers);
  t.field("showRightAnswer", &AnswerFeedback::showRightAnswer);
  t.field("revealColor", &AnswerFeedback::revealColor);
  t.field("lockOnAnswer", &AnswerFeedback::lockOnAnswer);
}

}  // namespace trainer

/*
 * Counts the right ticks of a multi-select question on submit and appends the tally to the record
 * stored under the question's name. start hooks the submit button and takes that name from the
 * parent object; without a parent, the question field keeps the value it had.
 */
#include "answers/ToggleCounter.h"

#include <fmt/format.h>

#include "platform/PrefStore.h"
#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void ToggleCounter::start() {
  if (submitButton) listen(submitButton->onClick(), [this] { TaskOnClick(); });
  if (const SceneObject* parent = object().parent()) question = parent->name();
}

// NumberOfCorrect is never reset, so a second submit counts on top of the first.
void ToggleCounter::TaskOnClick() {
  if (toggleMenu) {
    for (SceneObject* child : toggleMenu->children()) {
      Toggle* found = child->getComponent<Toggle>();
      if (!found) continue;
      toggle = found;
      // Counts a toggle only if it is ticked and its disabled colour equals toggleGreen exactly,
      // so that colour must be set before the submit is handled. Wrong ticks take nothing off.
      if (!found->isOn || Color32::from(found->colors.disabledColor) != toggleGreen) continue;
      ++NumberOfCorrect;
      // Written only when a tick counts, so with none right the button keeps its text.
      if (submitButtonText) submitButtonText->text = fmt::format("{}/{}", NumberOfCorrect, TotalCorrect);
    }
  }
  PrefStore& store = prefs();
  // Appends to what is stored, with no separator: "A, C " and two right of three give "A, C 2/3".
  // Text meant to stand in front must be stored before this runs.
  allToggleAnswers = store.getString(question) + fmt::format("{}/{}", NumberOfCorrect, TotalCorrect);
  store.setString(question, allToggleAnswers);
  log(store.getString(question));
}

TRAINER_REGISTER(ToggleCounter) {
  t.field("toggle", &ToggleCounter::toggle);
  t.field("toggleMenu", &ToggleCounter::toggleMenu);
  t.field("submitButton", &ToggleCounter::submitButton);
  t.field("submitButtonText", &ToggleCounter::submitButtonText);
  t.field("NumberOfCorrect", &ToggleCounter::NumberOfCorrect);
  t.field("TotalCorrect", &ToggleCounter::TotalCorrect);
  t.field("toggleGreen", &ToggleCounter::toggleGreen);
  t.field("question", &ToggleCounter::question);
  t.field("allToggleAnswers", &ToggleCounter::allToggleAnswers);
  t.method("TaskOnClick", &ToggleCounter::TaskOnClick);
}

}  // namespace trainer

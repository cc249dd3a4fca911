/*
 * Builds a text record from a pressed button: its object's name is the answer, the parent's name
 * is the key, and its disabled colour tells the verdict. The colour therefore has to be painted
 * before ButtonToAdd runs.
 */
#include "answers/ButtonPlayerPrefMaker.h"

#include "platform/PrefStore.h"
#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void ButtonPlayerPrefMaker::ButtonToAdd(Button* button) {
  if (!button) return;
  const SceneObject* panel = button->object().parent();
  if (!panel) return;  // no question key to store under
  answer = button->object().name();
  question = panel->name();
  // A colour that is neither keeps the verdict of the previous press.
  const Color32 verdict = Color32::from(button->colors.disabledColor);
  // The match is exact in all four 8-bit channels, so a slightly different shade counts as neither
  // colour.
  if (verdict == red) CorrectOrIncorrect = "Incorrect";
  if (verdict == green) CorrectOrIncorrect = "Correct";
  // A green button "B" under panel "Q1" stores "B, Correct" under "Q1", replacing any earlier
  // record there.
  prefs().setString(question, answer + ", " + CorrectOrIncorrect);
  log(question);
  log(answer);
  log(CorrectOrIncorrect);
  // Logs the entry of the first numbered question, whichever question was just answered.
  log(prefs().getString(keys::NumberedQuestions[0]));
}

TRAINER_REGISTER(ButtonPlayerPrefMaker) {
  t.field("answer", &ButtonPlayerPrefMaker::answer);
  t.field("question", &ButtonPlayerPrefMaker::question);
  t.field("red", &ButtonPlayerPrefMaker::red);
  t.field("green", &ButtonPlayerPrefMaker::green);
  t.field("CorrectOrIncorrect", &ButtonPlayerPrefMaker::CorrectOrIncorrect);
  t.method("ButtonToAdd", &ButtonPlayerPrefMaker::ButtonToAdd);
}

}  // namespace trainer

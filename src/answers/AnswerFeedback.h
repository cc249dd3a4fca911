#pragma once
#include <vector>

#include "platform/Button.h"
#include "platform/Color.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/Selectable.h"

namespace trainer {

// What a trainee sees once a question's verdict shows, on the question panel it sits on: a press
// of any button among the panel's children (an answer, or a multi-select panel's submit) marks
// the right answers they did not give, so a wrong answer shows the right one and missed right
// items stand out. The verdict handlers' colours and scores are left as they are.
//
// For a question no scenario controller closes (the bonus question, the tip jar), lockOnAnswer
// closes it at its first press: every button of the panel stops taking input, so each can be
// answered once, and the pressed one shows the verdict colour.
class AnswerFeedback : public Script {
 public:
  std::vector<Ref<Selectable>> rightAnswers;
  bool showRightAnswer = true;
  // A right answer that was not given: lighter than the verdict's green, so the pressed one
  // still stands out.
  Color revealColor{0.56f, 0.87f, 0.56f, 1};
  bool lockOnAnswer = false;

  void start() override;
  // After each press has been marked: whether the pressed button is a right answer.
  Sink<bool> answered() { return answered_.sink(); }

 private:
  void mark(Button& pressed);
  bool isRight(const Selectable& control) const;
  Event<bool> answered_;
};

}  // namespace trainer

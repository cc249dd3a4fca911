#pragma once
#include <string>

#include "answers/AnswerFeedback.h"
#include "platform/Handle.h"
#include "platform/Script.h"

namespace trainer {

// The text label on its object says a line once its question is answered: `rightText` after a
// right answer, `wrongText` after a wrong one.
class VerdictLine : public Script {
 public:
  Ref<AnswerFeedback> feedback;
  std::string rightText;
  std::string wrongText;

  void start() override;
};

}  // namespace trainer

/*
 * Enters this folder's scripts in a type registry, each under a text name. The includes supply the
 * complete classes that the add calls are instantiated with, and the describe overloads are told
 * apart only by their TypeBuilder argument. They are declared here without a body, so one that is
 * used but defined nowhere shows up when linking, not when compiling this source.
 */
#include "answers/AnswerTypes.h"

#include "answers/AnswerFeedback.h"
#include "answers/BonusPointButtons.h"
#include "answers/BonusPointGiver.h"
#include "answers/ButtonPlayerPrefMaker.h"
#include "answers/CYOAButtonAnswerController.h"
#include "answers/StartTextFadeOut.h"
#include "answers/TamwickButtonAnswerController.h"
#include "answers/ToggleCounter.h"
#include "answers/ToggleMenuScript.h"
#include "answers/VerdictLine.h"
#include "answers/VideoController.h"
#include "answers/score100Checker.h"
#include "platform/TypeRegistry.h"

namespace trainer {

// Each in its type's own source.
void describe(TypeBuilder<AnswerFeedback>& t);
void describe(TypeBuilder<BonusPointButtons>& t);
void describe(TypeBuilder<BonusPointGiver>& t);
void describe(TypeBuilder<ButtonPlayerPrefMaker>& t);
void describe(TypeBuilder<CYOAButtonAnswerController>& t);
void describe(TypeBuilder<score100Checker>& t);
void describe(TypeBuilder<StartTextFadeOut>& t);
void describe(TypeBuilder<TamwickButtonAnswerController>& t);
void describe(TypeBuilder<ToggleCounter>& t);
void describe(TypeBuilder<ToggleMenuScript>& t);
void describe(TypeBuilder<VerdictLine>& t);
void describe(TypeBuilder<VideoController>& t);

// A new script needs its include, its describe declaration and its line here. The strings repeat
// the class names exactly, lower-case score100Checker included, but nothing ties the two together:
// renaming a class leaves its string as it was, and the compiler does not notice.
void registerAnswerTypes(TypeRegistry& types) {
  types.add<AnswerFeedback>("AnswerFeedback");
  types.add<BonusPointButtons>("BonusPointButtons");
  types.add<BonusPointGiver>("BonusPointGiver");
  types.add<ButtonPlayerPrefMaker>("ButtonPlayerPrefMaker");
  types.add<CYOAButtonAnswerController>("CYOAButtonAnswerController");
  types.add<score100Checker>("score100Checker");
  types.add<StartTextFadeOut>("StartTextFadeOut");
  types.add<TamwickButtonAnswerController>("TamwickButtonAnswerController");
  types.add<ToggleCounter>("ToggleCounter");
  types.add<ToggleMenuScript>("ToggleMenuScript");
  types.add<VerdictLine>("VerdictLine");
  types.add<VideoController>("VideoController");
}

}  // namespace trainer

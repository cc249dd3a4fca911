/*
 * Ties the names of the five label references to their members in the type registry; nothing here
 * writes to the labels.
 */
#include "records/TimerDisplayer.h"

#include "platform/TypeRegistry.h"

namespace trainer {

TRAINER_REGISTER(TimerDisplayer) {
  t.field("chairTimeText", &TimerDisplayer::chairTimeText);
  t.field("windowTimeText", &TimerDisplayer::windowTimeText);
  t.field("outletTimeText", &TimerDisplayer::outletTimeText);
  t.field("saftyTimeText", &TimerDisplayer::saftyTimeText);
  t.field("totalTimeText", &TimerDisplayer::totalTimeText);
}

}  // namespace trainer

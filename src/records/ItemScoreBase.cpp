/*
 * Counts found items in four sections and in one total, and writes the section counts to their
 * labels on update. Each add operation raises its section and the total together, so code that
 * changes one must change the other to keep them in step.
 */
#include "records/ItemScoreBase.h"

#include "platform/SaturatingAdd.h"

namespace trainer {

namespace {
// Either label of a pair may be unset; the text goes to whichever is there.
void show(const Ref<TextLabel>& a, const Ref<TextLabel>& b, const std::string& text) {
  if (a) a->text = text;
  if (b) b->text = text;
}
}  // namespace

void ItemScoreBase::update() {
  // The maximum is only text and does not limit the count: 9 + 5 + 3 + 4 gives the 21 items
  // ItemTally assumes by default.
  show(chairScoreText, chairScoreText2, std::to_string(chairScore) + "/9");
  show(windowScoreText, windowScoreText2, std::to_string(windowScore) + "/5");
  show(outletScoreText, outletScoreText2, std::to_string(outletScore) + "/3");
  show(saftyScoreText, saftyScoreText2, std::to_string(saftyScore) + "/4");
}

void ItemScoreBase::add1ChairScore() {
  chairScore = saturatingAdd(chairScore, 1);
  log("Chair Score Added");
  totalScore = saturatingAdd(totalScore, 1);
}

void ItemScoreBase::add1WindowScore() {
  windowScore = saturatingAdd(windowScore, 1);
  log("Window Score Added");
  totalScore = saturatingAdd(totalScore, 1);
}

void ItemScoreBase::add1outletScore() {
  outletScore = saturatingAdd(outletScore, 1);
  log("Outlet Score Added");
  totalScore = saturatingAdd(totalScore, 1);
}

void ItemScoreBase::add1SaftyScore() {
  saftyScore = saturatingAdd(saftyScore, 1);
  log("Safty Score Added");
  totalScore = saturatingAdd(totalScore, 1);
}

}  // namespace trainer

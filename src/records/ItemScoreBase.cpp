#include "records/ItemScoreBase.h"

namespace trainer {

namespace {
void show(const Ref<TextLabel>& a, const Ref<TextLabel>& b, const std::string& text) {
  if (a) a->text = text;
  if (b) b->text = text;
}
}  // namespace

void ItemScoreBase::update() {
  show(chairScoreText, chairScoreText2, std::to_string(chairScore) + "/9");
  show(windowScoreText, windowScoreText2, std::to_string(windowScore) + "/5");
  show(outletScoreText, outletScoreText2, std::to_string(outletScore) + "/3");
  show(saftyScoreText, saftyScoreText2, std::to_string(saftyScore) + "/4");
}

void ItemScoreBase::add1ChairScore() {
  ++chairScore;
  log("Chair Score Added");
  ++totalScore;
}

void ItemScoreBase::add1WindowScore() {
  ++windowScore;
  log("Window Score Added");
  ++totalScore;
}

void ItemScoreBase::add1outletScore() {
  ++outletScore;
  log("Outlet Score Added");
  ++totalScore;
}

void ItemScoreBase::add1SaftyScore() {
  ++saftyScore;
  log("Safty Score Added");
  ++totalScore;
}

}  // namespace trainer

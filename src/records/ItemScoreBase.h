/*
 * Holds the section counts, the total and the label pairs of an item-selection score keeper,
 * together with the registration its concrete types share. The add operations change the counts,
 * update shows them, and the derived type's saveOutScores turns them into stored text. ItemTally
 * reads totalScore through a reference to this base.
 */
#pragma once
// The counters and labels both item-selection score keepers share; they differ only in what
// saveOutScores stores.
#include <cstdint>
#include <string>

#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"

namespace trainer {

// saveOutScores is not declared here, so it cannot be called through a reference to this base.
class ItemScoreBase : public Script {
 public:
  std::int32_t chairScore = 0;
  std::int32_t windowScore = 0;
  std::int32_t outletScore = 0;
  std::int32_t saftyScore = 0;
  std::int32_t totalScore = 0;
  Ref<TextLabel> chairScoreText, chairScoreText2;
  Ref<TextLabel> windowScoreText, windowScoreText2;
  Ref<TextLabel> outletScoreText, outletScoreText2;
  Ref<TextLabel> saftyScoreText, saftyScoreText2;
  Ref<TextLabel> totalScoreText;  // never written
  // Starts empty; PACAScoreKeeper appends its summary to it and stores the whole text.
  std::string AllScores;

  void update() override;
  void add1ChairScore();
  void add1WindowScore();
  void add1outletScore();
  void add1SaftyScore();

 protected:
  // An unset label gives an empty text, so a summary can be built without checking each label.
  static std::string labelText(const Ref<TextLabel>& label) { return label ? label->text : std::string(); }
};

// Registers the shared fields and operations of a keeper type.
template <class Keeper>
void describeItemScoreKeeper(TypeBuilder<Keeper>& t) {
  // Keeper must derive from ItemScoreBase and have its own public saveOutScores, or this template
  // does not compile.
  t.field("chairScore", &Keeper::chairScore);
  t.field("windowScore", &Keeper::windowScore);
  t.field("outletScore", &Keeper::outletScore);
  t.field("saftyScore", &Keeper::saftyScore);
  t.field("totalScore", &Keeper::totalScore);
  t.field("chairScoreText", &Keeper::chairScoreText);
  t.field("chairScoreText2", &Keeper::chairScoreText2);
  t.field("windowScoreText", &Keeper::windowScoreText);
  t.field("windowScoreText2", &Keeper::windowScoreText2);
  t.field("outletScoreText", &Keeper::outletScoreText);
  t.field("outletScoreText2", &Keeper::outletScoreText2);
  t.field("saftyScoreText", &Keeper::saftyScoreText);
  t.field("saftyScoreText2", &Keeper::saftyScoreText2);
  t.field("totalScoreText", &Keeper::totalScoreText);
  t.field("AllScores", &Keeper::AllScores);
  t.method("add1ChairScore", &Keeper::add1ChairScore);
  t.method("add1WindowScore", &Keeper::add1WindowScore);
  t.method("add1outletScore", &Keeper::add1outletScore);
  t.method("add1SaftyScore", &Keeper::add1SaftyScore);
  t.method("saveOutScores", &Keeper::saveOutScores);
}

}  // namespace trainer

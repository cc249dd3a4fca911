/*
 * Polls a score keeper's total on update and rewrites three labels when it differs from the total
 * shown last.
 */
#include "records/ItemTally.h"

#include <fmt/format.h>

#include "platform/TypeRegistry.h"

namespace trainer {

void ItemTally::update() {
  // Without a keeper the tally reads as nothing found.
  const std::int32_t found = keeper ? keeper->totalScore : 0;
  // shown_ starts at -1, so a total of 0 is still written the first time. A change to itemsInAll
  // alone does not refresh the texts.
  if (found == shown_) return;
  shown_ = found;
  const std::int64_t left = static_cast<std::int64_t>(itemsInAll) - found;
  if (toFindText)
    toFindText->text =
        left <= 0 ? allFoundLine : fmt::format("{} item{} to find", left, left == 1 ? "" : "s");
  if (foundText) foundText->text = fmt::format("{} of {} items found", found, itemsInAll);
  // With the defaults, 0.75 * 21 = 15.75, so 16 found items get the "most" line and 15 the "few"
  // line.
  if (verdictText) {
    if (left <= 0)
      verdictText->text = allFoundVerdict;
    else if (found >= mostFoundShare * static_cast<float>(itemsInAll))
      verdictText->text = mostFoundVerdict;
    else
      verdictText->text = fewFoundVerdict;
  }
}

TRAINER_REGISTER(ItemTally) {
  t.field("keeper", &ItemTally::keeper);
  t.field("itemsInAll", &ItemTally::itemsInAll);
  t.field("toFindText", &ItemTally::toFindText);
  t.field("foundText", &ItemTally::foundText);
  t.field("verdictText", &ItemTally::verdictText);
  t.field("allFoundLine", &ItemTally::allFoundLine);
  t.field("allFoundVerdict", &ItemTally::allFoundVerdict);
  t.field("mostFoundVerdict", &ItemTally::mostFoundVerdict);
  t.field("fewFoundVerdict", &ItemTally::fewFoundVerdict);
  t.field("mostFoundShare", &ItemTally::mostFoundShare);
}

}  // namespace trainer

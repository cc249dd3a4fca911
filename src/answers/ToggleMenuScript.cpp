/*
 * Keeps a multi-select question's toggles, its answer record and the stored score in step. A
 * switched toggle reaches one of two handlers, which take its parent's name as both question and
 * store key, recolour it, then append or remove an entry made of the toggle's name and a verdict
 * suffix. The record and the score live in the preference store and are read afresh on each
 * switch; the fields only mirror the last one handled. Removal goes by the entry's text, so a
 * toggle must have the same name going off as it had going on.
 */
#include "answers/ToggleMenuScript.h"

#include <fmt/format.h>

#include "platform/PrefStore.h"
#include "platform/SaturatingAdd.h"
#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {
constexpr std::string_view kRightSuffix = " [C], ";
constexpr std::string_view kWrongSuffix = " [I], ";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A submit's count, "N/M", appended to the record: digits, a slash, digits.
bool endsACount(std::string_view before) {
  std::size_t i = before.size();
  while (i > 0 && isDigit(before[i - 1])) --i;
  // For "12/3" the walk stops at i = 3, just past the slash, and the '2' before it makes this a
  // count. "/3" stops at 1 and fails, which also keeps the index i - 2 below from going under
  // zero.
  if (i == before.size() || i < 2 || before[i - 1] != '/') return false;
  return isDigit(before[i - 2]);
}

// Where an entry can begin: the start of the record, the end of an earlier entry, or a count.
bool entryMayStartAfter(std::string_view before) {
  return before.empty() || before.ends_with(kRightSuffix) || before.ends_with(kWrongSuffix) ||
         endsACount(before);
}
}  // namespace

std::string ToggleMenuScript::removeEntry(std::string_view record, std::string_view entry) {
  std::string out;
  out.reserve(record.size());
  std::size_t p = 0;
  while (p < record.size()) {
    // An empty entry would match at once and advance p by nothing, so the loop would never end.
    // The text before p comes from the record, not from `out`, so a duplicate right after a
    // removed entry goes too: "A [C], A [C], " becomes empty.
    if (!entry.empty() && record.substr(p).starts_with(entry) && entryMayStartAfter(record.substr(0, p))) {
      p += entry.size();
      continue;
    }
    out += record[p++];
  }
  return out;
}

// On, the toggle looks grey whatever its verdict; the verdict sits in the disabled colour and
// shows only once the panel stops taking input.
void ToggleMenuScript::recolour(Toggle& toggle, Color32 verdict) const {
  ColorBlock colors = toggle.colors;
  if (toggle.isOn) {
    colors.normalColor = toggleONColor.toColor();
    colors.highlightedColor = toggleONColor.toColor();
    colors.disabledColor = verdict.toColor();
  } else {
    colors.normalColor = toggleNormalColor.toColor();
    colors.highlightedColor = toggleHighlightColor.toColor();
    // When off, the disabled colour is the plain one, so a right answer left unselected is not
    // revealed.
    colors.disabledColor = toggleNormalColor.toColor();
  }
  toggle.colors = colors;
}

void ToggleMenuScript::CorrectAnswer(Toggle* toggleToChange) {
  if (!toggleToChange) return;
  const SceneObject* menu = toggleToChange->object().parent();
  if (!menu) return;
  question = menu->name();
  PrefStore& store = prefs();
  if (!store.hasKey(question)) store.setString(question, "");
  // Read from the store, so the field's earlier value has no effect: a stored 10 becomes 12 when
  // the toggle goes on and 10 again when it goes off.
  TamwickScore = store.getInt(keys::TamwickScore);
  recolour(*toggleToChange, toggleGreen);
  answer = toggleToChange->object().name() + std::string(kRightSuffix);
  if (toggleToChange->isOn) {
    allToggleAnswers = store.getString(question) + answer;
    TamwickScore = saturatingAdd(TamwickScore, 2);
  } else {
    allToggleAnswers = removeEntry(store.getString(question), answer);
    TamwickScore = saturatingAdd(TamwickScore, -2);
  }
  store.setString(question, allToggleAnswers);
  log(question + store.getString(question));
  store.setInt(keys::TamwickScore, TamwickScore);
  log(fmt::format("Current Score: {}", TamwickScore));
}

// Takes the same path as CorrectAnswer but leaves the score alone: a wrong choice costs no points.
void ToggleMenuScript::IncorrectAnswer(Toggle* toggleToChange) {
  if (!toggleToChange) return;
  const SceneObject* menu = toggleToChange->object().parent();
  if (!menu) return;
  question = menu->name();
  PrefStore& store = prefs();
  recolour(*toggleToChange, toggleRed);
  answer = toggleToChange->object().name() + std::string(kWrongSuffix);
  allToggleAnswers = toggleToChange->isOn ? store.getString(question) + answer
                                          : removeEntry(store.getString(question), answer);
  store.setString(question, allToggleAnswers);
  log(question + store.getString(question));
}

TRAINER_REGISTER(ToggleMenuScript) {
  t.field("toggleONColor", &ToggleMenuScript::toggleONColor);
  t.field("toggleGreen", &ToggleMenuScript::toggleGreen);
  t.field("toggleRed", &ToggleMenuScript::toggleRed);
  t.field("toggleNormalColor", &ToggleMenuScript::toggleNormalColor);
  t.field("toggleHighlightColor", &ToggleMenuScript::toggleHighlightColor);
  t.field("TamwickScore", &ToggleMenuScript::TamwickScore);
  t.field("answer", &ToggleMenuScript::answer);
  t.field("question", &ToggleMenuScript::question);
  t.field("allToggleAnswers", &ToggleMenuScript::allToggleAnswers);
  t.method("CorrectAnswer", &ToggleMenuScript::CorrectAnswer);
  t.method("IncorrectAnswer", &ToggleMenuScript::IncorrectAnswer);
}

}  // namespace trainer

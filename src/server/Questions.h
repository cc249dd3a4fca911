#pragma once
// What the answer records say (which answers were chosen, and whether the question was answered
// right), the questions' own texts from the content, and the per-question counts a trainer reads.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ResultsStore.h"

namespace trainer::server {

struct ReadRecord {
  std::vector<std::string> chosen;  // the answers' object names; for the bonus question, its outcome
  std::optional<bool> right;        // nullopt: not answered, or the record does not say
};

// A single-choice record ("Name, Correct"), a multi-select one ("A [C], C [I], 1/2") or the
// bonus outcome ("Correct").
ReadRecord readRecord(std::string_view question, std::string_view record);

// The question panels of the content: panel name (the question key) -> its text and its answers.
struct QuestionText {
  std::string text;
  struct Answer {
    std::string name;   // the control's object name, as records hold it
    std::string label;  // what the trainee read on it
  };
  std::vector<Answer> answers;
};
using QuestionTexts = std::map<std::string, QuestionText, std::less<>>;

// Reads every scene file of the content folder `dir` for the panels named after `keys`; the
// first panel of each name, in scene-list order, wins. A folder that cannot be read gives none
// (the counts are still given, without texts); `why` says what went wrong.
QuestionTexts loadQuestionTexts(const std::string& dir, const std::vector<std::string>& keys,
                                std::string& why);

struct QuestionCount {
  std::string question;
  const QuestionText* text = nullptr;  // null when the content has no such panel
  std::int64_t answered = 0;
  std::int64_t right = 0;
  std::vector<std::pair<std::string, std::int64_t>> chosen;  // answer name -> how often, content order first
};

// Counts the answers of every run `cursor` gives (of one module), hardest first: the lowest share
// of right answers first, questions nobody answered last, ties in form order.
std::vector<QuestionCount> countAnswers(RunCursor& cursor, std::string_view module,
                                        const QuestionTexts& texts);

}  // namespace trainer::server

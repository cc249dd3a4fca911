/*
 * Covers the way from a recorded answer to the per-question statistics. A record is the text a run
 * holds for one question; reading it gives the chosen answers and a verdict that may be absent.
 * The wording of questions and answers is loaded separately from scene files. Counting then walks
 * a cursor over stored runs, reads their records and joins them with that wording, hardest
 * question first. The counting test needs a real store, so it uses a scratch SQLite database.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "server/Questions.h"
#include "server/RunForm.h"
#include "server/StoreBackends.h"
#include "support/TempDir.h"

namespace trainer::server {
namespace {

TEST(QuestionsTest, ReadsEveryKindOfRecord) {
  struct Case {
    std::string question, record;
    std::vector<std::string> chosen;
    std::optional<bool> right;
  };
  // For a single choice the text after the last comma is the verdict, so an answer may itself
  // contain commas, as "Wait, then speak" does. For a multi-select question the verdict is the
  // trailing fraction: 2/2 is right, 1/2 and 0/2 are wrong. Without a verdict the result is
  // nullopt, which differs from false: the question then counts as neither right nor wrong.
  const Case cases[] = {
      {"1", "Greet and smile, Correct", {"Greet and smile"}, true},
      {"1", "Wait, then speak, Incorrect", {"Wait, then speak"}, false},
      {"1", "Greet and smile, ", {"Greet and smile"}, std::nullopt},  // no verdict to read back
      {"5", "Wax paper [C], Serrated knife [I], 1/2", {"Wax paper", "Serrated knife"}, false},
      {"5", "Wax paper [C], Clean cutting board [C], 2/2", {"Wax paper", "Clean cutting board"}, true},
      {"5", "Wax paper [C], ", {"Wax paper"}, std::nullopt},  // switched, never submitted
      {"5", "0/2", {}, false},                                // submitted with nothing on
      {"7", "", {}, std::nullopt},
      {"Bonus Question", "Correct", {"Correct"}, true},
      {"Bonus Question", "Incorrect", {"Incorrect"}, false},
  };
  for (const Case& c : cases) {
    const ReadRecord r = readRecord(c.question, c.record);
    EXPECT_EQ(r.chosen, c.chosen) << c.record;
    EXPECT_EQ(r.right, c.right) << c.record;
  }
}

TEST(QuestionsTest, TakesThePanelsTextsFromTheContent) {
  // Two scenes: the first panel of a name wins, a panel without controls is no question, and
  // a name not asked for is not read.
  testing::TempDir content;
  // The file names are appended to path() without a separator, so this relies on the path ending
  // in one. The folder must exist before the scene files are written into it.
  std::filesystem::create_directories(content.path() + "scenes");
  testing::writeFile(content.path() + "scenes.json", R"({"scenes": [
    {"index": 0, "name": "A", "file": "scenes/a.json"}, {"index": 1, "name": "B", "file": "scenes/b.json"}]})");
  // This JSON is passed to fmt as an argument, so its braces stay single. The templates below go
  // through fmt::format themselves and need doubled braces for literal ones.
  const std::string button = R"({"type": "Button"})";
  auto control = [&](const char* name, const char* label) {
    return fmt::format(R"({{"name": "{}", "components": [{}], "children": [
      {{"name": "Label", "components": [{{"type": "TextLabel", "fields": {{"text": "{}"}}}}]}}]}})",
                       name, button, label);
  };
  auto text = [](const char* t) {
    return fmt::format(
        R"({{"name": "Question", "components": [{{"type": "TextLabel", "fields": {{"text": "{}"}}}}]}})", t);
  };
  // Panels 1, 2 and 9 sit below a Canvas here but at the top level in the second scene, so the
  // search must work at both depths. Panel 2 has a text and no control, which leaves the name free
  // for the second scene's panel.
  testing::writeFile(
      content.path() + "scenes/a.json",
      fmt::format(R"({{"objects": [{{"name": "Canvas", "children": [
                       {{"name": "1", "children": [{}, {}, {}]}},
                       {{"name": "2", "children": [{}]}},
                       {{"name": "9", "children": [{}, {}]}}]}}]}})",
                  text("First?"), control("Greet", "Say hello"), control("Wait", "Say nothing"),
                  text("Only words"), text("Not asked"), control("X", "x")));
  testing::writeFile(
      content.path() + "scenes/b.json",
      fmt::format(R"({{"objects": [{{"name": "1", "children": [{}, {}]}},
                                                 {{"name": "2", "children": [{}, {}]}}]}})",
                  text("Later first?"), control("Other", "o"), text("Second?"), control("Yes", "Yes!")));
  std::string why;
  // Panel 9 has a control but is not in the requested list, so exactly two texts come back.
  // "First?" from scene A beats "Later first?" from scene B, while question 2 takes its text from
  // B.
  const QuestionTexts texts = loadQuestionTexts(content.path(), {"1", "2"}, why);
  ASSERT_EQ(texts.size(), 2u) << why;
  const QuestionText& one = texts.at("1");
  EXPECT_EQ(one.text, "First?");
  ASSERT_EQ(one.answers.size(), 2u);
  EXPECT_EQ(one.answers[0].name, "Greet");
  EXPECT_EQ(one.answers[0].label, "Say hello");
  EXPECT_EQ(one.answers[1].name, "Wait");
  EXPECT_EQ(texts.at("2").text, "Second?");
  EXPECT_EQ(texts.at("2").answers[0].label, "Yes!");

  // The bundled content has every restaurant question, and a multi-select one lists its toggles
  // without the button that submits them.
  const QuestionTexts bundled =
      loadQuestionTexts(TRAINER_SOURCE_DIR "/content", {"1", "5", "19", "Bonus Question"}, why);
  EXPECT_EQ(bundled.size(), 4u) << why;
  ASSERT_TRUE(bundled.contains("5"));
  EXPECT_GT(bundled.at("5").answers.size(), 1u);
  // The submit button is a control on the panel too, but it is no answer and must not be listed as
  // one.
  for (const auto& answer : bundled.at("5").answers) EXPECT_NE(answer.name, "Submit");

  // A content folder that cannot be read gives an empty map and a reason rather than an exception.
  EXPECT_TRUE(loadQuestionTexts(TRAINER_SOURCE_DIR "/no such folder", {"1"}, why).empty());
  EXPECT_FALSE(why.empty());
}

TEST(QuestionsTest, CountsHardestFirst) {
  testing::ScratchDatabase scratch(testing::Backend::Sqlite);
  ResultsStore store(scratch.open());
  // Question 1: right 2 of 3. Question 2: right 0 of 1. Question 3: right 1 of 1. The rest unanswered.
  const char* runs[][3] = {
      {"A, Correct", "X, Incorrect", "P, Correct"}, {"A, Correct", "", ""}, {"B, Incorrect", "", ""}};
  int n = 0;
  for (const auto& records : runs) {
    FormFields form;
    for (const RunField& f : moduleForm("tamwick")->fields) form.emplace_back(std::string(f.name), "");
    // Score and time must be set because an empty score is refused, and the result of readRunForm
    // is dereferenced below without a check. Empty initials and answers pass.
    form[1].second = "0";
    form[2].second = "00:10";
    form[3].second = records[0];
    form[5].second = records[1];  // "2" comes after "1A"
    form[6].second = records[2];
    std::string error;
    // The counter gives each run its own identity (run0, run1, run2), so that the store takes them
    // as three runs and not as repeats of one.
    store.put(*readRunForm(form, "run" + std::to_string(n++), error));
  }
  QuestionTexts texts;
  texts["1"] = {"First?", {{"A", "Answer A"}, {"B", "Answer B"}, {"C", "Answer C"}}};
  auto cursor = store.cursor({});
  const auto counts = countAnswers(*cursor, "tamwick", texts);
  ASSERT_EQ(counts.size(), 21u);
  // The order follows the share of right answers: 0/1 for question 2, 2/3 for question 1, 1/1 for
  // question 3. Questions with no answers come after them, so that they do not pass for the
  // hardest.
  EXPECT_EQ(counts[0].question, "2");
  EXPECT_EQ(counts[1].question, "1");
  EXPECT_EQ(counts[2].question, "3");
  EXPECT_EQ(counts[3].answered, 0);
  EXPECT_EQ(counts[1].answered, 3);
  EXPECT_EQ(counts[1].right, 2);
  ASSERT_NE(counts[1].text, nullptr);
  // The content's answers in their order, a never chosen one included.
  using Chosen = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(counts[1].chosen, (Chosen{{"A", 2}, {"B", 1}, {"C", 0}}));
  // Question 2 has no entry in texts, so its list of answers comes from the records alone.
  EXPECT_EQ(counts[0].chosen, (Chosen{{"X", 1}}));
}

}  // namespace
}  // namespace trainer::server

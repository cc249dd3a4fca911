/*
 * Checks the two steps that turn a posted form body into a run. The first splits URL-encoded text
 * into name and value pairs and refuses malformed text with a reason. The second matches those
 * pairs against the field list of a module and gives a run with typed score and seconds, plus the
 * form encoded again. Both report failure through a caller-owned error string, and the tests look
 * for the field's name in it. The run tests start from one complete restaurant form and change a
 * single thing at a time, so a refusal can be traced to that change.
 */
#include <gtest/gtest.h>

#include "server/Form.h"
#include "server/RunForm.h"

namespace trainer::server {
namespace {

// Encoding and parsing must be inverses, so the sample holds the characters that have a meaning in
// the format (space, &, =, +, %), an empty value and multi-byte UTF-8. The 64 is the largest
// number of fields accepted, far above what is sent here.
TEST(FormTest, ReadsWhatAFormEncoderWrites) {
  const FormFields sent{
      {"entry.1", "Greet and smile, Correct"}, {"a b", "x&y=z+%"}, {"empty", ""}, {"utf8", "Zoë 茶"}};
  FormFields read;
  std::string error;
  ASSERT_TRUE(parseForm(encodeForm(sent), 64, read, error)) << error;
  EXPECT_EQ(read, sent);
  // '+' is a space, hex digits in either case.
  ASSERT_TRUE(parseForm("k=a+b%2c%2C", 64, read, error)) << error;
  EXPECT_EQ(read, (FormFields{{"k", "a b,,"}}));
  // Empty text is a valid form with no fields, not a form with one empty field.
  ASSERT_TRUE(parseForm("", 64, read, error));
  EXPECT_TRUE(read.empty());
}

TEST(FormTest, RefusesWhatNoEncoderWritesAndSaysWhy) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each text is the wrong input and each error is a part of the expected message, matched with
  // find. A field whose name cannot be decoded is reported by its position, counted from 1. In
  // %C3%28 the first byte opens a two-byte sequence, but 28 is '(' and cannot continue it.
  const Case cases[] = {
      {"a=1&&b=2", "field 2 is empty"},
      {"a=1&", "field 2 is empty"},
      {"a=1&b", "field \"b\" has no '='"},
      {"a=%4", "the value of field \"a\" holds a '%' not followed by two hex digits"},
      {"a=%zz", "not followed by two hex digits"},
      {"a%=1", "the name of field 1 holds a '%'"},
      {"a=%C3%28", "text that is not UTF-8"},
      {"a=%ED%A0%80", "text that is not UTF-8"},  // a surrogate
      {"a=%C0%AF", "text that is not UTF-8"},     // an overlong '/'
      {"a=x%00y", "a NUL character"},
      {"a=1&b=2&a=3", "field \"a\" appears more than once"},
      {"a=1&b=2&c=3&d=4&e=5", "more than 4 fields"},
  };
  for (const Case& c : cases) {
    FormFields read;
    std::string error;
    // The limit is 4 here, so the last case, with five distinct fields, goes one over it while the
    // others stay within it.
    EXPECT_FALSE(parseForm(c.text, 4, read, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

// The restaurant's form exactly as the uploader builds it, with `change` applied.
FormFields restaurantForm() {
  FormFields f;
  for (const RunField& field : moduleForm("tamwick")->fields) f.emplace_back(std::string(field.name), "");
  // The positions follow the order of the module's field list: 0 initials, 1 score, 2 time, then
  // 21 answers from 3 to 23. The answers not set here stay empty but present, because a missing
  // field is refused.
  f[0].second = "ABC";
  f[1].second = "35";
  f[2].second = "03:07";
  f[3].second = "Greet and smile, Correct";
  f[23].second = "Incorrect";
  return f;
}

TEST(RunFormTest, ReadsEachModulesForm) {
  std::string error;
  const auto run = readRunForm(restaurantForm(), "k1", error);
  ASSERT_TRUE(run) << error;
  EXPECT_EQ(run->module, "tamwick");
  EXPECT_EQ(run->initials, "ABC");
  EXPECT_EQ(run->score, 35);
  // 03:07 is 3 * 60 + 7 = 187 seconds.
  EXPECT_EQ(run->seconds, 187);
  EXPECT_EQ(run->fields, encodeForm(restaurantForm()));

  // Another field order is the same run, kept the same way.
  FormFields shuffled = restaurantForm();
  // Whole pairs are swapped, so each value keeps its name and only the order differs. The encoded
  // text kept in the run must still come out equal.
  std::swap(shuffled[0], shuffled[23]);
  EXPECT_EQ(readRunForm(shuffled, "k1", error)->fields, run->fields);

  const auto interview = readRunForm(
      {{"module", "interview"}, {"initials", "JO"}, {"score", "2"}, {"time", "00:41"}}, "k2", error);
  ASSERT_TRUE(interview) << error;
  EXPECT_EQ(interview->module, "interview");
  EXPECT_EQ(interview->seconds, 41);

  StoredRun stored;
  // Only the NewRun part of the stored run is filled in. That is enough for runAnswers, which
  // needs no database here.
  static_cast<NewRun&>(stored) = *run;
  const auto answers = runAnswers(stored);
  ASSERT_EQ(answers.size(), 21u);
  EXPECT_EQ(answers[0].question, "1");
  EXPECT_EQ(answers[0].record, "Greet and smile, Correct");
  EXPECT_EQ(answers[1].question, "1A");
  EXPECT_EQ(answers[20].question, "Bonus Question");
}

TEST(RunFormTest, RefusesAFormThatIsNotARunsAndNamesTheField) {
  auto without = [](std::string_view name) {
    FormFields f = restaurantForm();
    std::erase_if(f, [&](const auto& p) { return p.first == name; });
    return f;
  };
  // A name that is not in the form leaves it unchanged, and the form would then be accepted and
  // fail the test. Names are unique in the form, so the value is moved from at most once.
  auto with = [](std::string_view name, std::string value) {
    FormFields f = restaurantForm();
    for (auto& p : f)
      if (p.first == name) p.second = std::move(value);
    return f;
  };
  auto plus = [](std::string name, std::string value) {
    FormFields f = restaurantForm();
    f.emplace_back(std::move(name), std::move(value));
    return f;
  };
  struct Case {
    FormFields form;
    std::string error;
  };
  // A module field added to a complete restaurant form does not select a module; it is unknown
  // there. A form with no fields at all is measured against the restaurant's list, so its first
  // missing field is the initials. The time needs two-digit minutes and seconds below 60, and a
  // score of eleven digits is refused although it is a whole number.
  const Case cases[] = {
      {without("entry.1331078344"), "missing field entry.1331078344 (record \"7\")"},
      {plus("entry.999", "x"), "unknown field \"entry.999\" in the tamwick form"},
      {plus("module", "tamwick"), "unknown field \"module\" in the tamwick form"},
      {with("entry.585001410", "12.5"), "field entry.585001410 (score) is \"12.5\", not a whole number"},
      {with("entry.585001410", "99999999999"), "(score) is \"99999999999\""},
      {with("entry.585001410", ""), "(score) is \"\""},
      {with("entry.933474716", "3:07"), "(time) is \"3:07\", not minutes and seconds"},
      {with("entry.933474716", "03:60"), "(time) is \"03:60\""},
      {{{"module", "chess"}}, "unknown module \"chess\""},
      {{{"module", "interview"}, {"initials", "A"}, {"score", "1"}}, "missing field time (time)"},
      {{}, "missing field entry.381855013 (initials)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(readRunForm(c.form, "k", error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace trainer::server

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "ContentFixture.h"
#include "content/Commands.h"
#include "content/Content.h"
#include "content/JsonPosition.h"

namespace trainer::testing {
namespace {

// Every character below a space, but the line feeds between issues.
bool hasRawControls(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c != '\n' && (u < 0x20 || u == 0x7f);
  });
}

// A scene file's texts reach the terminal through `check`; their control characters come out
// escaped, so a name can neither forge an issue line nor drive the terminal.
TEST(HostileContent, CheckEscapesControlCharactersOfTheFile) {
  ContentDir folder;
  folder.standard(R"({"objects": [{"name": "Evil\u001b[2J\ntest.json:1:1: error: forged",
                                   "chidren": []}]})");
  std::ostringstream out;
  EXPECT_EQ(content::runCheck(folder.dir, out), 2);
  EXPECT_FALSE(hasRawControls(out.str())) << out.str();
  EXPECT_NE(out.str().find("Evil\\x1b[2J\\ntest.json:1:1: error: forged: field 'chidren'"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("1 error, 0 warnings"), std::string::npos) << out.str();
}

// The parser keeps the last of two equal keys and reports an out-of-range number without a
// place; the walk over the text finds both, and nesting too deep, with where they are.
TEST(HostileContent, StructureProblemsAreFoundWithTheirPlace) {
  struct Case {
    std::string text;
    std::size_t offset;  // npos: no problem
    std::string pointer;
    std::string message;
  };
  const auto none = std::string::npos;
  const Case cases[] = {
      {R"({"a": 1, "b": {"c": [1, 2.5e3, -0, true, null, "x"]}})", none, "", ""},
      {R"({"\u00e9": 1, "\u00e8": 2, "\ud83d\ude00": 3, "\ud83d\ude01": 4})", none, "", ""},
      {R"({"objects": [{"name": "A", "fields": {"0": 1, "0": 2}}]})", 46, "/objects/0/fields/0",
       "the key '0' appears twice in one object"},
      {R"({"a\u0062": 1, "ab": 2})", 15, "/ab", "the key 'ab' appears twice in one object"},
      {R"({"x": [{}, {"n": 1e400}]})", 17, "/x/1/n", "the number 1e400 is out of range"},
      {R"([-1E+999])", 1, "/0", "the number -1E+999 is out of range"},
      {R"([1e-400])", none, "", ""},  // only small: the parser takes it as 0
      {R"({"a": [[[[1]]]]})", 9, "/a/0/0/0", "nests deeper than 4 levels"},
      {R"({"a": [[[1]]]})", none, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto problem = content::structureProblem(c.text, 4);
    if (c.offset == none) {
      EXPECT_FALSE(problem.has_value()) << problem->message;
      continue;
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->offset, c.offset);
    EXPECT_EQ(problem->pointer, c.pointer);
    EXPECT_EQ(problem->message, c.message);
  }
  // An index too large for any number is simply not found.
  EXPECT_EQ(content::locate(R"({"a": [1]})", "/a/99999999999999999999999").line, 0);
}

}  // namespace
}  // namespace trainer::testing

#include <gtest/gtest.h>

#include <string>

#include "platform/Log.h"

namespace trainer {
namespace {

// Outside text is printed on one line and cannot drive the terminal; ordinary text, UTF-8
// included, is left exactly as it is.
TEST(LogEscaping, ControlCharactersAndBrokenUtf8AreEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Current Score: 5", "Current Score: 5"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"AB\n[   0.000] upload delivered", "AB\\n[   0.000] upload delivered"},
      {"a\r\tb", "a\\r\\tb"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "2J \xc2\x85",
       "c1 \\xc2\\x9b2J \\xc2\\x85"},  // CSI and NEL as UTF-8
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"lone \x9b and \xff, cut \xe2\x82", "lone \\x9b and \\xff, cut \\xe2\\x82"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeControls(c.text), c.shown) << c.shown;
  EXPECT_EQ(formatLogLine(1.5, "a\nb"), "[   1.500] a\\nb");
}

}  // namespace
}  // namespace trainer

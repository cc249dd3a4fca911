#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "ContentFixture.h"
#include "content/Commands.h"
#include "content/Content.h"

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
  EXPECT_NE(out.str().find("Evil\\x1b[2J\\ntest.json:1:1: error: forged: field 'chidren'"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("1 error, 0 warnings"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace trainer::testing

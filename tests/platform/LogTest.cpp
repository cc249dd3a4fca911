#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/Log.h"
#include "support/LogLines.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::LogLines;
using testing::TestHost;

class Talker : public Script {
 public:
  void update() override { log("tick " + std::to_string(host().frameCount())); }
};

TEST(HostLog, TheEndOfEachFrameFlushesTheSinksAfterItsLines) {
  std::vector<std::string> seen;  // outlives the host, whose log flushes once more as it goes
  TestHost t;
  t.host.log().addSink([&](double, std::string_view line) { seen.emplace_back(line); },
                       [&] { seen.emplace_back("flush"); });
  t.scene([](Host& h) { h.createObject("talker").addComponent<Talker>(); });
  t.frame(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"tick 0", "flush", "tick 1", "flush"}));
}

TEST(HostLog, AConnectedSinkHearsLinesUntilReleased) {
  Log log;
  std::vector<std::string> heard;
  {
    LogLines lines(log);
    Connection mine = log.connect([&](double, std::string_view line) {
      heard.emplace_back(line);
      if (line == "stop") mine.reset();  // released from inside its own call
    });
    log.write("one");
    log.write("stop");
    log.write("two");
    EXPECT_EQ(lines.lines(), (std::vector<std::string>{"one", "stop", "two"}));
  }
  log.write("after");  // the released sinks are gone; nothing dangles
  EXPECT_EQ(heard, (std::vector<std::string>{"one", "stop"}));
}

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
  std::string appended = "kept ";
  appendLogLine(appended, 1.5, "a\x1b");
  EXPECT_EQ(appended, "kept [   1.500] a\\x1b");
}

}  // namespace
}  // namespace trainer

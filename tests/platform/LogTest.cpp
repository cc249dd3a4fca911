#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Host.h"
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

}  // namespace
}  // namespace trainer

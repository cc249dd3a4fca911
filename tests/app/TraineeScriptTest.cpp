#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/TraineeScript.h"
#include "support/TempDir.h"

namespace trainer::app {
namespace {

using Kind = TraineeCommand::Kind;

TEST(TraineeScript, ParsesEveryCommandWithItsArguments) {
  const char* text =
      "# a comment\n"
      "\n"
      "wait 1.5\n"
      "click Canvas/Answer A\n"
      "toggle \"Canvas/Multi \\\"2\\\"\"\n"
      "type AB C\n"
      "scene 4. Bonus Point Scene\n"
      "expect-pref TamwickScore 15\n"
      "expect-pref \"Bonus Question\" \"\"\n"
      "expect-text Board/Scores 10/100\\n5/100\\n\n"
      "expect-text \"Board/Two Words\" \"x\\ny\"\n"
      "headset off\n"
      "remote left on\n"
      "remote right off\n"
      "active-remote touchpad\n"
      "aim Room/Chair\n"
      "aim \"Rig/Left Hand\" Room/Chair\n"
      "touchpad down\n"
      "touchpad up\n"
      "point Canvas/1/Greet and smile\n"
      "   end   \r\n";
  std::vector<ScriptError> errors;
  const TraineeScript s = parseTraineeScript(text, "t.trainee", errors);
  ASSERT_TRUE(errors.empty()) << errors.front().message;
  ASSERT_EQ(s.commands.size(), 19u);
  const auto& c = s.commands;

  EXPECT_EQ(c[0].kind, Kind::Wait);
  EXPECT_EQ(c[0].line, 3);
  EXPECT_DOUBLE_EQ(c[0].seconds, 1.5);
  EXPECT_EQ(c[0].source, "wait 1.5");
  EXPECT_EQ(c[1].kind, Kind::Click);
  EXPECT_EQ(c[1].target, "Canvas/Answer A");
  EXPECT_EQ(c[2].kind, Kind::Toggle);
  EXPECT_EQ(c[2].target, "Canvas/Multi \"2\"");
  EXPECT_EQ(c[3].kind, Kind::Type);
  EXPECT_EQ(c[3].target, "AB C");
  EXPECT_EQ(c[4].kind, Kind::Scene);
  EXPECT_EQ(c[4].target, "4. Bonus Point Scene");
  EXPECT_EQ(c[5].kind, Kind::ExpectPref);
  EXPECT_EQ(c[5].target, "TamwickScore");
  EXPECT_EQ(c[5].value, "15");
  EXPECT_EQ(c[6].target, "Bonus Question");
  EXPECT_EQ(c[6].value, "");
  EXPECT_EQ(c[7].kind, Kind::ExpectText);
  EXPECT_EQ(c[7].target, "Board/Scores");
  EXPECT_EQ(c[7].value, "10/100\n5/100\n");
  EXPECT_EQ(c[8].target, "Board/Two Words");
  EXPECT_EQ(c[8].value, "x\ny");
  EXPECT_EQ(c[9].kind, Kind::Headset);
  EXPECT_FALSE(c[9].on);
  EXPECT_EQ(c[10].kind, Kind::Remote);
  EXPECT_TRUE(c[10].left);
  EXPECT_TRUE(c[10].on);
  EXPECT_FALSE(c[11].left);
  EXPECT_FALSE(c[11].on);
  EXPECT_EQ(c[12].kind, Kind::ActiveRemote);
  EXPECT_EQ(c[12].controller, ControllerId::Touchpad);
  EXPECT_EQ(c[13].kind, Kind::Aim);
  EXPECT_EQ(c[13].anchor, "");
  EXPECT_EQ(c[13].target, "Room/Chair");
  EXPECT_EQ(c[14].anchor, "Rig/Left Hand");
  EXPECT_EQ(c[14].target, "Room/Chair");
  EXPECT_EQ(c[15].kind, Kind::Touchpad);
  EXPECT_TRUE(c[15].on);
  EXPECT_FALSE(c[16].on);
  EXPECT_EQ(c[17].kind, Kind::Point);
  EXPECT_EQ(c[17].target, "Canvas/1/Greet and smile");
  EXPECT_EQ(c[18].kind, Kind::End);
  EXPECT_EQ(c[18].line, 21);
  EXPECT_EQ(c[18].source, "end");
}

TEST(TraineeScript, ReportsEveryBadLineWithItsNumber) {
  struct Case {
    const char* line;
    const char* message;  // a part of the message
  };
  const Case cases[] = {
      {"clik Canvas/B", "unknown command \"clik\""},
      {"wait", "missing the seconds"},
      {"wait soon", "\"soon\" is not a number"},
      {"wait -1", "is not a number"},
      {"wait 2 3", "unexpected text \"3\""},
      {"click", "missing an object path"},
      {"point", "missing an object path"},
      {"toggle \"Canvas/B", "no closing quote"},
      {"click \"Canvas/B\" extra", "unexpected text after the quoted argument"},
      {"type", "missing the text"},
      {"scene", "missing a scene name"},
      {"expect-pref TamwickScore", "missing the expected value"},
      {"expect-text Label", "missing the expected text"},
      {"expect-text \"Lab\\qel\" x", "unknown escape"},
      {"headset maybe", "expected on or off"},
      {"remote up on", "expected left or right"},
      {"remote left", "missing on or off"},
      {"active-remote both", "expected none, left, right or touchpad"},
      {"aim", "missing an object path"},
      {"aim A B C", "unexpected text \"C\""},
      {"touchpad sideways", "expected down or up"},
      {"end now", "unexpected text \"now\""},
  };
  std::string text = "# header\nwait 1\n";
  for (const auto& c : cases) text += std::string(c.line) + "\n";
  std::vector<ScriptError> errors;
  const TraineeScript s = parseTraineeScript(text, "bad.trainee", errors);
  EXPECT_EQ(s.commands.size(), 1u);
  ASSERT_EQ(errors.size(), std::size(cases));
  for (std::size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(errors[i].line, static_cast<int>(i) + 3);
    EXPECT_NE(errors[i].message.find(cases[i].message), std::string::npos) << errors[i].message;
  }
  EXPECT_EQ(formatScriptError("bad.trainee", errors[0]),
            "bad.trainee:3: unknown command \"clik\"; the commands: wait, click, toggle, type, scene, "
            "expect-pref, expect-text, headset, remote, active-remote, aim, point, touchpad, end");
}

TEST(TraineeScript, MissingFileIsOneErrorNamingTheFile) {
  std::vector<ScriptError> errors;
  const TraineeScript s = loadTraineeScript("/nonexistent/dir/x.trainee", errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(formatScriptError(s.name, errors[0]),
            "/nonexistent/dir/x.trainee: cannot read the trainee script");

  // A FIFO or a device would block or never end: refused before it is opened.
  testing::TempDir dir;
  const std::string fifo = dir.path() + "pipe.trainee";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    errors.clear();
    loadTraineeScript(path, errors);
    ASSERT_EQ(errors.size(), 1u) << path;
    EXPECT_EQ(errors[0].message, "cannot read the trainee script: it is not a plain file");
  }
}

}  // namespace
}  // namespace trainer::app

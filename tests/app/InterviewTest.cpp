// The bundled interview and its scoreboard, driven through the program.
#include "BundledRun.h"

namespace trainer::bundled {
namespace {

TEST_F(BundledRun, AnInterviewSavesItsRowUnderTheTypedInitialsAndShowsItsBoard) {
  const Result r = runScript(script("interview_route.trainee"), "0. Start");
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  // Right, wrong, right: a wrong answer logs the instance's last score without the prefix.
  const auto first = r.out.find("] Current Score: 1/3\n");
  const auto wrong = r.out.find("] 1/3\n");
  const auto last = r.out.find("] Current Score: 2/3\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(wrong, std::string::npos) << r.out;
  ASSERT_NE(last, std::string::npos) << r.out;
  EXPECT_LT(first, wrong);
  EXPECT_LT(wrong, last);
  EXPECT_NE(r.out.find("] Clip Length: 0\n"), std::string::npos) << r.out;
  // The video sphere fades on the intro's end and on every answer clip.
  EXPECT_GT(countLines(r.out, "] _Tint (0.502, 0.502, 0.502, "), 72 * 5);

  EXPECT_EQ(pref("InterviewScore"), "2\n");
  EXPECT_EQ(pref("PlayerInitialsCYOA"), "INT\n");
  EXPECT_EQ(pref("interviewTimeSec"), "39\n");
  EXPECT_EQ(pref("interviewTimeMin"), "0\n");
  const fs::path results = data_ / "Saved_Information_InterviewModule.csv";
  EXPECT_EQ(readFile(results), "Initials,Score\nINT,2\n");
  // The interview no longer runs on into the restaurant's closing scenes.
  EXPECT_EQ(r.out.find("4. Bonus Point Scene"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(data_ / "Saved_Information_TamwickModule.csv"));

  // A second interview starts again from nothing (the script expects 1 after the first right
  // answer, not 3) and adds its own row; the board still shows the player once.
  const Result again = runScript(script("interview_route.trainee"), "0. Start");
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(readFile(results), "Initials,Score\nINT,2\nINT,2\n");
}

TEST_F(BundledRun, TheInterviewBoardReachedFromTheModuleSelectOnlyReads) {
  ASSERT_EQ(runScript(script("interview_route.trainee"), "0. Start").code, 0);
  const fs::path results = data_ / "Saved_Information_InterviewModule.csv";
  for (int visit = 0; visit < 2; ++visit) {
    const Result r = runScript(script("interview_scoreboard.trainee"), "2. Module Select");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("save file"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(results), "Initials,Score\nINT,2\n");
  }
}

}  // namespace
}  // namespace trainer::bundled

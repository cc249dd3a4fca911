// The bundled interview and its scoreboard, driven through the program.
#include "BundledRun.h"

namespace trainer::bundled {
namespace {

TEST_F(BundledRun, InterviewScoresEachAnswerAndEndsAtTheBonusScene) {
  const Result r = runScript(script("interview_route.trainee"), "7. Interview");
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
  EXPECT_EQ(pref("interviewTimeSec"), "39\n");
  EXPECT_EQ(pref("interviewTimeMin"), "0\n");

  // A second interview on the same store starts again from nothing: the script expects 1 after
  // the first right answer, not 3.
  const Result again = runScript(script("interview_route.trainee"), "7. Interview");
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_EQ(pref("InterviewScore"), "2\n");
}

TEST_F(BundledRun, InterviewScoreboardAppendsTheCurrentScoreOnEveryVisit) {
  ASSERT_EQ(runScript(script("interview_route.trainee"), "7. Interview").code, 0);
  const fs::path results = data_ / "Saved_Information_InterviewModule.csv";

  // No part of the flow writes the interview initials, so the row's initials are empty.
  Result r = runScript(script("interview_scoreboard.trainee"), "9. Interview Scoreboard");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("] Missin' the save file boss, gonna make it then do the stuff.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(results), "Initials,Score\n,2\n");

  // Coming back to the board saves the same score again; the board still shows one player.
  r = runScript(script("interview_scoreboard.trainee"), "9. Interview Scoreboard");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("] Save file's there boss, proceeding to do the stuff.\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(results), "Initials,Score\n,2\n,2\n");
}

}  // namespace
}  // namespace trainer::bundled

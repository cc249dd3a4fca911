// The bundled item-selection activity, driven through the program.
#include "InterviewProgram.h"

namespace trainer::bundled {
namespace {

TEST_F(BundledRun, ItemSelectionCountsTimesAndStoresEachSection) {
  // The script checks the labels, the section times and the totals as it goes.
  const Result r = runScript(script("item_selection_route.trainee"), "8. Item Selection");
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  // Every item button counts on both keepers, once per find.
  EXPECT_EQ(countLines(r.out, "] Chair Score Added"), 2 * 9);
  EXPECT_EQ(countLines(r.out, "] Window Score Added"), 2 * 4);
  EXPECT_EQ(countLines(r.out, "] Outlet Score Added"), 2 * 3);
  EXPECT_EQ(countLines(r.out, "] Safty Score Added"), 2 * 4);

  // A section clock counts only while its own section shows.
  EXPECT_EQ(pref("ChairTime"), "00:20\n");
  EXPECT_EQ(pref("WindowTime"), "00:30\n");
  EXPECT_EQ(pref("ElectronicsTime"), "00:15\n");
  EXPECT_EQ(pref("SafetyTime"), "00:10\n");
  EXPECT_EQ(pref("PointAndClickScore"), "20\n");
}

}  // namespace
}  // namespace trainer::bundled

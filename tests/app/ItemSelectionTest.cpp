// The bundled item-selection activity, driven through the program and, for the pointer, in
// process where the props' state can be read back.
#include <sstream>

#include "BundledRun.h"
#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "platform/LineRenderer.h"
#include "platform/MeshRenderer.h"
#include "platform/SpriteRenderer.h"
#include "support/TestHost.h"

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

TEST(BundledPointer, TheRightRemotePressesAPropOfTheRoom) {
  std::vector<content::Issue> issues;
  auto bundled = content::Content::load((fs::path(TRAINER_SOURCE_DIR) / "content").string(), issues);
  ASSERT_TRUE(bundled);
  testing::TestHost t;
  bundled->install(t.host);
  std::ostringstream out;
  app::Runner runner(t.host, {}, out);
  ASSERT_EQ(runner.start("8. Item Selection").exitCode, 0) << out.str();

  auto go = [&](const std::string& text) {
    std::vector<app::ScriptError> errors;
    const app::TraineeScript s = app::parseTraineeScript(text, "pointer.trainee", errors);
    ASSERT_TRUE(errors.empty());
    const app::Outcome o = runner.run(s);
    ASSERT_EQ(o.exitCode, 0) << o.message << out.str();
  };
  const auto& mesh = t.get<MeshRenderer>("Room/Dining Chair");
  const auto& reticle = t.get<SpriteRenderer>("Reticle");
  const auto& line = t.get<LineRenderer>("Pointer");

  go("remote right on\nactive-remote right\naim \"Room/Dining Chair\"\nwait 0.1\n");
  EXPECT_EQ(reticle.sprite.name, "reticle_closed");
  EXPECT_EQ(line.points[0], t.obj("Rig/Right Hand").transform().position());
  EXPECT_TRUE(mesh.enabled());

  go("touchpad down\nwait 0.1\n");
  EXPECT_FALSE(mesh.enabled());
  go("touchpad down\nwait 0.1\n");
  EXPECT_TRUE(mesh.enabled());

  // The back wall stops the line but is not interactable.
  go("aim Room/Walls\nwait 0.1\ntouchpad down\nwait 0.1\n");
  EXPECT_EQ(reticle.sprite.name, "reticle_open");
  EXPECT_NEAR(line.points[1].z, 5.9f, 1e-3f);
  EXPECT_TRUE(mesh.enabled());
}

}  // namespace
}  // namespace trainer::bundled

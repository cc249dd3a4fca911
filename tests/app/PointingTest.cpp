// The bundled content as a person meets it: panels laid out for a seated viewer, and the demo route
// played by pointing at every key, answer and button through the UI input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "platform/Camera.h"
#include "platform/TextLabel.h"
#include "platform/UiGeometry.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TRAINER_SOURCE_DIR;
const char* kResults = "Saved_Information_TamwickModule.csv";

std::unique_ptr<content::Content> bundled() {
  std::vector<content::Issue> issues;
  auto c = content::Content::load((kSource / "content").string(), issues);
  EXPECT_TRUE(c) << (issues.empty() ? "" : issues[0].format());
  return c;
}

// A whole run of a trainee script from the first scene, on in-memory services.
struct Played {
  Played(const content::Content& content, const fs::path& script) {
    content.install(t.host);
    app::Runner runner(t.host, {}, out);
    outcome = runner.start();
    if (outcome.exitCode != app::kExitOk) return;
    std::vector<app::ScriptError> errors;
    const app::TraineeScript s = app::loadTraineeScript(script.string(), errors);
    EXPECT_TRUE(errors.empty()) << script;
    outcome = runner.run(s);
  }
  std::map<std::string, PrefStore::Value> store() const {
    std::map<std::string, PrefStore::Value> out;
    for (auto& [key, value] : const_cast<Host&>(t.host).prefs().entries()) out[key] = value;
    return out;
  }
  std::string results() {
    return t.host.files().readText(t.host.files().dataPath() + kResults).value_or("<none>");
  }

  testing::TestHost t;
  std::ostringstream out;
  app::Outcome outcome;
};

int storedSeconds(const std::map<std::string, PrefStore::Value>& store) {
  return std::get<std::int32_t>(store.at("TamwickTimeMin")) * 60 +
         std::get<std::int32_t>(store.at("TamwickTimeSec"));
}

TEST(BundledPointing, TheDemoRoutePlayedByPointingEndsAsTheDemoDoes) {
  auto content = bundled();
  ASSERT_TRUE(content);
  Played clicked(*content, kSource / "content" / "demo.trainee");
  ASSERT_EQ(clicked.outcome.exitCode, 0) << clicked.outcome.message;
  Played pointed(*content, kSource / "tests" / "app" / "scripts" / "demo_point.trainee");
  ASSERT_EQ(pointed.outcome.exitCode, 0) << pointed.outcome.message << pointed.out.str().substr(0, 3000);
  EXPECT_EQ(pointed.out.str().find("] > click "), std::string::npos);

  // The same store, to the run clock: a press and its release take a frame more than a click.
  auto a = clicked.store(), b = pointed.store();
  EXPECT_NEAR(storedSeconds(a), storedSeconds(b), 2);
  for (const char* clock : {"TamwickTimeMin", "TamwickTimeSec"}) a.erase(clock), b.erase(clock);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::get<std::int32_t>(b.at("TamwickScore")), 100);
  EXPECT_EQ(std::get<std::string>(b.at("1")), "Greet and smile, Correct");

  // The same results row, and the same board, whose text fits where the board shows it.
  EXPECT_EQ(pointed.results(), "Initials,Score\nABC,100\n");
  EXPECT_EQ(clicked.results(), pointed.results());
  for (const char* label : {"Canvas/Names", "Canvas/Scores"})
    EXPECT_EQ(pointed.t.get<TextLabel>(label).text, clicked.t.get<TextLabel>(label).text) << label;
  for (const auto& e : pointed.t.host.uiGeometry().elements())
    if (const auto* text = e.object->getComponent<TextLabel>(); text && e.object->activeInHierarchy()) {
      EXPECT_EQ(textFitProblem(text->text, text->fontSize, text->wrap, e.local.size), "") << e.object->path();
    }
}

// Seen from the seated viewer's head, every control lies within a comfortable sweep of the
// pointer and every text is large enough to read in a headset.
TEST(BundledLayout, EveryScenePlacesItsPanelsForASeatedViewer) {
  auto content = bundled();
  ASSERT_TRUE(content);
  constexpr float kSweep = 30;           // degrees either side of straight ahead
  constexpr float kSmallestText = 1.5f;  // degrees of visual angle
  testing::TestHost t;
  content->install(t.host);
  for (const SceneEntry& scene : t.host.loader().scenes()) {
    SCOPED_TRACE(scene.name);
    ASSERT_TRUE(t.host.startScene(scene));
    const Camera* camera = t.host.mainCamera();
    ASSERT_TRUE(camera) << "no viewer";
    const glm::vec3 head = camera->object().transform().position();
    EXPECT_LT(glm::length(head - glm::vec3(0, 1.2f, 0)), 1e-4f);
    EXPECT_LT(glm::length(camera->object().transform().forward() - glm::vec3(0, 0, 1)), 1e-4f);

    for (const auto& e : t.host.uiGeometry().elements()) {
      const glm::vec3 seen = e.world.centre - head;
      const std::string path = e.object->path();
      if (e.control) {
        EXPECT_GT(seen.z, 0.5f) << path;
        EXPECT_LE(std::abs(glm::degrees(std::atan2(seen.x, seen.z))), kSweep) << path;
      }
      if (const auto* text = e.object->getComponent<TextLabel>()) {
        const float height = text->fontSize * e.metresPerUnit;
        EXPECT_GE(glm::degrees(2 * std::atan(height / 2 / glm::length(seen))), kSmallestText) << path;
      }
    }
    for (SceneObject* root : t.host.roots())
      root->forEachInTree([&](SceneObject& o) {
        if (o.getComponent<TextLabel>() || o.getComponent<Selectable>()) {
          EXPECT_TRUE(t.host.uiGeometry().find(o)) << o.path() << " lies on no canvas";
        }
      });
  }
}

}  // namespace
}  // namespace trainer

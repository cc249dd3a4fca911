#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Host.h"
#include "platform/StackLayout.h"
#include "platform/UiCanvas.h"
#include "platform/UiGeometry.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

void expectRect(const CanvasRect& r, glm::vec2 centre, glm::vec2 size, const std::string& what) {
  EXPECT_NEAR(r.centre.x, centre.x, 1e-3f) << what;
  EXPECT_NEAR(r.centre.y, centre.y, 1e-3f) << what;
  EXPECT_NEAR(r.size.x, size.x, 1e-3f) << what;
  EXPECT_NEAR(r.size.y, size.y, 1e-3f) << what;
}

void expectNear(glm::vec3 a, glm::vec3 b, const std::string& what) {
  EXPECT_LT(glm::length(a - b), 1e-4f) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ")";
}

TEST(UiLayout, AnchorsPlaceARectFromTheParentsEdgesOrCentre) {
  const CanvasRect parent{{100, 50}, {400, 200}};
  struct Case {
    glm::vec2 anchor, centre, size;
    CanvasRect expected;
  };
  const std::vector<Case> cases{
      {{0, 0}, {0, 0}, {0, 0}, parent},                          // no numbers: fills
      {{0, 0}, {10, -5}, {100, 40}, {{110, 45}, {100, 40}}},     // off the centre
      {{-1, 1}, {50, -20}, {100, 40}, {{-50, 130}, {100, 40}}},  // flush in the top-left
      {{1, -1}, {-50, 20}, {100, 40}, {{250, -30}, {100, 40}}},  // flush in the bottom-right
      {{0, 1}, {0, -20}, {0, 40}, {{100, 130}, {400, 40}}},      // a full-width top bar
  };
  for (const Case& c : cases) {
    UiRect r;
    r.anchor = c.anchor;
    r.centre = c.centre;
    r.size = c.size;
    const CanvasRect got = placeRect(&r, parent);
    expectRect(got, c.expected.centre, c.expected.size,
               "anchor " + std::to_string(c.anchor.x) + "," + std::to_string(c.anchor.y));
  }
}

// A panel of a title, three buttons (one narrower and set to the left) and a hidden one, stacked
// with padding and spacing: only the title gives a height, the buttons share what is left.
TEST(UiLayout, AStackedPanelPlacesItsShownChildrenTopToBottom) {
  UiCanvas canvas;
  canvas.size = {1000, 600};
  UiRect panelRect, titleRect, narrowRect;
  panelRect.size = {800, 500};
  titleRect.size = {0, 100};
  narrowRect.anchor = {-1, 0};
  narrowRect.centre = {200, 0};
  narrowRect.size = {400, 0};
  StackLayout stack;
  stack.padding = 20;
  stack.spacing = 10;

  std::vector<UiNode> nodes{
      {-1, true, &canvas, nullptr, nullptr},     // 0 canvas
      {0, true, nullptr, &panelRect, &stack},    // 1 panel
      {1, true, nullptr, &titleRect, nullptr},   // 2 title
      {1, true, nullptr, nullptr, nullptr},      // 3 first button
      {3, true, nullptr, nullptr, nullptr},      // 4 its label
      {1, false, nullptr, nullptr, nullptr},     // 5 a hidden button
      {1, true, nullptr, &narrowRect, nullptr},  // 6 the narrow button
      {1, true, nullptr, nullptr, nullptr},      // 7 the last button
  };
  const auto placed = layoutUi(nodes);
  ASSERT_EQ(placed.size(), nodes.size());
  for (const auto& p : placed) EXPECT_EQ(p.canvas, 0);
  // Inner box 760 x 460 from y 230 down; the title takes 100, three gaps 30, the buttons 110 each.
  expectRect(placed[0].rect, {0, 0}, {1000, 600}, "canvas");
  expectRect(placed[1].rect, {0, 0}, {800, 500}, "panel");
  expectRect(placed[2].rect, {0, 180}, {760, 100}, "title");
  expectRect(placed[3].rect, {0, 65}, {760, 110}, "first button");
  expectRect(placed[4].rect, {0, 65}, {760, 110}, "label fills its button");
  expectRect(placed[6].rect, {-180, -55}, {400, 110}, "narrow button, left in its slot");
  expectRect(placed[7].rect, {0, -175}, {760, 110}, "last button ends at the padding");
  EXPECT_EQ(placed[1].overflow, 0);

  // Fixed heights that do not fit are reported, and nothing is squeezed.
  stack.childHeight = 200;
  const auto tight = layoutUi(nodes);
  EXPECT_NEAR(tight[1].overflow, 100 + 3 * 200 + 3 * 10 - 460, 1e-3f);
  expectRect(tight[7].rect, {0, 230 - 100 - 10 - 2 * 210 - 100}, {760, 200}, "last of the tight stack");
}

TEST(UiLayout, OnlyObjectsAtOrBelowACanvasHaveRectangles) {
  UiCanvas canvas;
  UiRect rect;
  rect.size = {10, 10};
  const std::vector<UiNode> nodes{{-1, true, nullptr, &rect, nullptr},
                                  {0, true, nullptr, nullptr, nullptr},
                                  {-1, true, &canvas, nullptr, nullptr},
                                  {2, true, nullptr, &rect, nullptr}};
  const auto placed = layoutUi(nodes);
  EXPECT_EQ(placed[0].canvas, -1);
  EXPECT_EQ(placed[1].canvas, -1);
  EXPECT_EQ(placed[3].canvas, 2);
}

TEST(UiWorld, ACanvasPlaneTurnsAndScalesItsRectangles) {
  UiCanvas canvas;
  canvas.metresPerUnit = 0.002f;
  canvas.distance = 2;
  const glm::quat yaw = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  const CanvasPlane plane = placeCanvas(canvas, {0, 1.2f, 0}, yaw);
  // Turned a quarter about up, forward (+z) becomes +x.
  expectNear(plane.centre, {2, 1.2f, 0}, "plane centre");
  const WorldRect w = toWorld(plane, {{100, 50}, {200, 100}});
  expectNear(w.right, {0, 0, -1}, "right");
  expectNear(w.up, {0, 1, 0}, "up");
  expectNear(w.forward(), {1, 0, 0}, "forward");
  expectNear(w.centre, {2, 1.3f, -0.2f}, "centre");
  EXPECT_NEAR(w.size.x, 0.4f, 1e-6f);
  EXPECT_NEAR(w.size.y, 0.2f, 1e-6f);
}

TEST(UiWorld, RayMeetsARectangleInsideItsEdgesAheadOfTheOrigin) {
  const WorldRect r{{0, 1, 2}, {1, 0, 0}, {0, 1, 0}, {0.4f, 0.2f}};
  struct Case {
    const char* name;
    glm::vec3 origin, direction;
    std::optional<float> distance;
  };
  const std::vector<Case> cases{
      {"straight on", {0, 1, 0}, {0, 0, 1}, 2.0f},
      {"slanted to a corner", {0, 1, 0}, {0.19f, 0.09f, 2}, glm::length(glm::vec3(0.19f, 0.09f, 2))},
      {"from behind", {0, 1, 3}, {0, 0, -1}, 1.0f},
      {"just past the edge", {0, 1, 0}, {0.21f, 0, 2}, std::nullopt},
      {"pointing away", {0, 1, 0}, {0, 0, -1}, std::nullopt},
      {"along the plane", {-1, 1, 2}, {1, 0, 0}, std::nullopt},
      {"no direction", {0, 1, 0}, {0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = intersectRect(r, c.origin, c.direction);
    ASSERT_EQ(got.has_value(), c.distance.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.distance, 1e-4f) << c.name;
    }
  }
}

TEST(UiText, FitIsMeasuredConservativelyAndWrapsByWords) {
  // At font size 60 a glyph takes 33 units and a line 72.
  struct Case {
    const char* text;
    bool wrap;
    glm::vec2 size;
    const char* problem;  // a part of the message; empty when it fits
  };
  const std::vector<Case> cases{
      {"Hello", true, {400, 80}, ""},
      {"", true, {1, 1}, ""},
      {"Hello world", true, {400, 80}, ""},         // 11 glyphs, 363 units: one line
      {"Hello world again", true, {400, 150}, ""},  // two lines, 144 high
      {"Hello world again", true, {400, 80}, "takes 2 lines"},
      {"Hello world again", false, {600, 80}, ""},
      {"Hello world again", false, {400, 80}, "the line \"Hello world again\" is 561"},
      {"Supercalifragilistic", true, {400, 80}, "the word \"Supercalifragilistic\""},
      {"A\nB", true, {400, 100}, "takes 2 lines"},
      {"Caf\xC3\xA9 au lait", true, {400, 80}, ""},  // é is one glyph: 12 glyphs, 396 units
  };
  for (const Case& c : cases) {
    const std::string problem = textFitProblem(c.text, 60, c.wrap, c.size);
    if (std::string(c.problem).empty())
      EXPECT_EQ(problem, "") << c.text;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
  }
  EXPECT_EQ(wrapText("Hello world again", 60, 400, true), (std::vector<std::string>{"Hello world", "again"}));
  EXPECT_NE(textFitProblem("x", 0, true, {100, 100}), "");
}

// The host's rectangles follow a canvas that moves or turns with the head, without being told.
TEST(UiGeometryCache, FollowsACanvasThatTurnsWithTheHead) {
  TestHost t;
  t.scene([](Host& h) {
    SceneObject& head = h.createObject("Head");
    head.addComponent<Camera>();
    head.transform().localPosition = {0, 1.2f, 0};
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {5, 5, 5};  // the head is the pivot
    auto& c = canvas.addComponent<UiCanvas>();
    c.followsHead = true;
    c.distance = 2;
    SceneObject& b = canvas.createChild("B");
    b.addComponent<Button>();
    b.addComponent<UiRect>().size = {100, 100};
    h.createObject("Outside").addComponent<Button>();
  });
  UiGeometry geometry(t.host);
  expectNear(geometry.worldRect(t.obj("Canvas/B"))->centre, {0, 1.2f, 2}, "ahead of the head");
  EXPECT_FALSE(geometry.worldRect(t.obj("Outside")).has_value());
  ASSERT_EQ(geometry.elements().size(), 2u);
  EXPECT_EQ(geometry.elements()[1].control, t.obj("Canvas/B").getComponent<Selectable>());

  const auto before = geometry.version();
  t.obj("Canvas").transform().localRotation = glm::angleAxis(glm::radians(-90.0f), glm::vec3(0, 1, 0));
  t.obj("Head").transform().localPosition = {0, 1.0f, 0};
  expectNear(geometry.worldRect(t.obj("Canvas/B"))->centre, {-2, 1.0f, 0}, "swung round the head");
  EXPECT_GT(geometry.version(), before);
  const auto settled = geometry.version();
  geometry.refresh();
  EXPECT_EQ(geometry.version(), settled);  // nothing moved: nothing redone
}

// Showing or hiding an object lays the stack out again: the host keeps the elements and moves them.
TEST(UiGeometryCache, AShownOrHiddenChildMovesItsStackedSiblings) {
  TestHost t;
  t.scene([](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.addComponent<UiCanvas>().size = {400, 400};
    canvas.addComponent<StackLayout>();
    for (const char* name : {"A", "B", "C"}) canvas.createChild(name).addComponent<UiRect>().size = {100, 50};
  });
  UiGeometry& geometry = t.host.uiGeometry();
  const glm::vec2 aAt = geometry.find(t.obj("Canvas/A"))->local.centre;
  const glm::vec2 bAt = geometry.find(t.obj("Canvas/B"))->local.centre;
  const std::size_t count = geometry.elements().size();
  t.obj("Canvas/A").setActive(false);
  t.frame();
  EXPECT_EQ(geometry.find(t.obj("Canvas/B"))->local.centre, aAt) << "B takes A's place";
  EXPECT_EQ(geometry.elements().size(), count) << "a hidden element keeps its rectangle";
  t.obj("Canvas/A").setActive(true);
  t.frame();
  EXPECT_EQ(geometry.find(t.obj("Canvas/B"))->local.centre, bAt);
}

// Shows and hides lay out again only the stacks they are in, yet leave every rectangle where a
// geometry built afresh puts it: in nested stacks, beside panels that are no stack, for a child
// hidden while its stack was out of sight, and for more stacks at once than are kept in waiting.
TEST(UiGeometryCache, ShowsAndHidesLeaveTheRectanglesOfAFreshLayout) {
  TestHost t;
  std::vector<SceneObject*> objects;
  t.scene([&objects](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.addComponent<UiCanvas>().size = {4000, 4000};
    auto stack = [](SceneObject& o, float spacing) {
      auto& s = o.addComponent<StackLayout>();
      s.spacing = spacing;
      s.padding = 5;
    };
    SceneObject& menu = canvas.createChild("Menu");
    menu.addComponent<UiRect>().size = {800, 2000};
    stack(menu, 10);
    for (int i = 0; i < 4; ++i) {
      SceneObject& item = menu.createChild("Item" + std::to_string(i));
      if (i != 2) item.addComponent<UiRect>().size = {0, 100.0f + 10.0f * static_cast<float>(i)};
      item.addComponent<Button>();
      item.createChild("Label").addComponent<UiRect>().anchor = {-1, 0};
      if (i == 1) {
        stack(item, 2);
        for (int k = 0; k < 3; ++k) item.createChild("Sub" + std::to_string(k));
      }
    }
    SceneObject& free = canvas.createChild("Free");
    free.addComponent<UiRect>().centre = {1000, 0};
    free.createChild("A").addComponent<UiRect>().size = {50, 50};
    for (int c = 0; c < 70; ++c) {
      SceneObject& column = canvas.createChild("Column" + std::to_string(c));
      column.addComponent<UiRect>().size = {20, 300};
      stack(column, 1);
      for (int k = 0; k < 3; ++k) column.createChild("Cell" + std::to_string(k));
    }
    canvas.forEachInTree([&objects](SceneObject& o) { objects.push_back(&o); });
  });
  UiGeometry& geometry = t.host.uiGeometry();
  auto expectAsFresh = [&](const std::string& when) {
    UiGeometry fresh(t.host);
    const auto& kept = geometry.elements();
    ASSERT_EQ(kept.size(), fresh.elements().size()) << when;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const auto& a = kept[i];
      const auto& b = fresh.elements()[i];
      ASSERT_EQ(a.object, b.object) << when;
      EXPECT_EQ(a.local, b.local) << when << ": " << a.object->path();
      EXPECT_EQ(a.world, b.world) << when << ": " << a.object->path();
    }
  };
  auto toggle = [&](const char* path) { t.obj(path).setActive(!t.obj(path).activeSelf()); };

  t.frame();
  const auto settled = geometry.version();
  toggle("Canvas/Free/A");
  t.frame();
  EXPECT_EQ(geometry.version(), settled) << "hiding in a panel that is no stack moves nothing";
  toggle("Canvas/Menu/Item0");
  t.frame();
  EXPECT_GT(geometry.version(), settled) << "hiding in a stack moves the siblings";
  expectAsFresh("a stacked item hidden");

  toggle("Canvas/Menu/Item1/Sub0");
  toggle("Canvas/Menu/Item3");
  t.frame();
  expectAsFresh("in a stack within a stack, and in the outer one");

  toggle("Canvas/Menu");
  t.frame();
  toggle("Canvas/Menu/Item2");  // while its stack is hidden
  t.frame();
  toggle("Canvas/Menu");
  t.frame();
  expectAsFresh("a child hidden while its stack was");

  for (int c = 0; c < 70; ++c) toggle(("Canvas/Column" + std::to_string(c) + "/Cell0").c_str());
  t.frame();
  expectAsFresh("seventy stacks at once");

  // Shown and hidden in one frame, and a pseudo-random walk over every object.
  toggle("Canvas/Menu/Item0");
  toggle("Canvas/Menu/Item0");
  t.frame();
  expectAsFresh("back and forth in one frame");
  unsigned seed = 7;
  for (int frame = 0; frame < 40; ++frame) {
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      SceneObject& o = *objects[(seed >> 8) % objects.size()];
      if (&o != objects.front()) o.setActive(!o.activeSelf());
    }
    t.frame();
    expectAsFresh("walk frame " + std::to_string(frame));
  }
}

}  // namespace
}  // namespace trainer

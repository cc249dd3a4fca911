// The view records a renderer reads: what each kind carries, and what stays put from frame to frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "platform/Collider.h"
#include "platform/ImagePanel.h"
#include "platform/LineRenderer.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/ParticleEffect.h"
#include "platform/SoundSource.h"
#include "platform/SpriteRenderer.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "platform/UiCanvas.h"
#include "platform/UiRect.h"
#include "support/TestHost.h"
#include "view/View.h"

namespace trainer::web {
namespace {

// The player is given a pointer to this clip, so the clip lives at namespace scope, where it
// outlasts every host. Its name, length and file are what the video record is checked against.
const Clip kIntro{"Intro", 12.0, "media/video/intro.webm"};

// Each test builds a scene in the host, runs frames if it needs them, fills the view and then
// reads the records through the helpers here. A record index stays usable over later fills as long
// as no drawable is added or removed; after that it has to be looked up again with at().
class ViewTest : public ::testing::Test {
 protected:
  testing::TestHost t;
  View view;

  // The record of the component of `kind` on the object at `path`; fails the test when missing.
  std::size_t at(const std::string& path, DrawKind kind) {
    // Path and kind are both compared, since one object can carry several components that draw,
    // each with a record of its own.
    for (std::size_t i = 0; i < view.recordCount(); ++i)
      if (view.string(word(i, Record::path)) == path &&
          word(i, Record::kind) == static_cast<std::uint32_t>(kind))
        return i;
    // The failure does not stop the test, which goes on with record 0. When this message appears,
    // the failed checks after it may only be reading the wrong record.
    ADD_FAILURE() << "no record of kind " << static_cast<int>(kind) << " at " << path;
    return 0;
  }
  // Gives the raw word, which is right for ids, flags, enums and string numbers. A float in the
  // same word must be read with real(), or its bit pattern would be taken for an integer.
  std::uint32_t word(std::size_t i, std::uint32_t w) const { return view.record(i)[w]; }
  float real(std::size_t i, std::uint32_t w) const { return view.recordFloat(i, w); }
  bool flag(std::size_t i, std::uint32_t bit) const { return (word(i, Record::flags) & bit) != 0; }
  // The word holds a number that the view turns into a string. The result is a copy, so it can be
  // kept across the next fill.
  std::string text(std::size_t i, std::uint32_t w) const { return std::string(view.string(word(i, w))); }
  // Column c of the matrix starts at word c * 4, and its fourth element is left out. Columns 0 to
  // 2 are the scaled axes and column 3 is the position: column(i, 3) reads matrix words 12, 13 and
  // 14.
  glm::vec3 column(std::size_t i, int c) const {
    return {real(i, Record::matrix + c * 4), real(i, Record::matrix + c * 4 + 1),
            real(i, Record::matrix + c * 4 + 2)};
  }
  Color color(std::size_t i, std::uint32_t w) const {
    return {real(i, w), real(i, w + 1), real(i, w + 2), real(i, w + 3)};
  }
  std::uint32_t header(std::uint32_t w) const { return view.header()[w]; }

  // Puts at least one component of each drawn kind in the scene. Several tests rely on these exact
  // paths and values, so a change here has to be followed through their expectations.
  void buildScene() {
    t.scene([](Host& h) {
      SceneObject& canvas = h.createObject("Canvas");
      auto& group = canvas.addComponent<PanelGroup>();
      // Alpha and interactable are set on the group only. The records of the children must show
      // them, which proves that they are passed down the tree.
      group.alpha = 0.5f;
      group.interactable = false;
      SceneObject& hidden = canvas.createChild("Hidden");
      hidden.addComponent<TextLabel>().text = "hidden";
      // An inactive object is still expected to have a record, so that showing it later needs no
      // new one.
      hidden.setActive(false);
      SceneObject& b = canvas.createChild("B");
      auto& button = b.addComponent<Button>();
      // The normal and disabled colours differ in every channel, so the tint in the record tells
      // which of the two was chosen.
      button.colors.normalColor = {1, 0, 0, 1};
      button.colors.disabledColor = {0.5f, 0.5f, 0.5f, 0.5f};
      b.createChild("Label").addComponent<TextLabel>().text = "Go";
      SceneObject& on = canvas.createChild("On");
      on.addComponent<Toggle>().isOn = true;
      auto& picture = canvas.createChild("Picture").addComponent<ImagePanel>();
      picture.image = "media/images/chair.png";
      picture.color = {1, 0.5f, 0.5f, 1};

      SceneObject& sphere = h.createObject("Sphere");
      sphere.transform().localPosition = {0, 1.6f, 0};
      sphere.transform().localScale = glm::vec3(10);
      // A mesh carries "_Tint" and "_Color" in separate places with a flag for each. The sphere
      // sets the first and the prop the second.
      sphere.addComponent<MeshRenderer>().material.setColor("_Tint", {0.5f, 0.5f, 0.5f, 1});
      SceneObject& mask = sphere.createChild("Mask");
      mask.transform().localScale = glm::vec3(0.9f);
      mask.addComponent<MeshRenderer>().mesh = MeshRenderer::Mesh::SidesMask;

      SceneObject& prop = h.createObject("Prop");
      prop.transform().localPosition = {2, 0, 0};
      prop.addComponent<MeshRenderer>().material.setColor("_Color", {0.8f, 0.7f, 0.5f, 1});
      auto& box = prop.addComponent<Collider>();
      box.size = {1, 2, 3};
      // The box is not centred on its object. Added to the object's position (2, 0, 0), this
      // offset puts the record's matrix at (2, 1, 0).
      box.center = {0, 1, 0};

      SceneObject& player = h.createObject("Player");
      auto& clips = player.addComponent<ClipPlayer>();
      // The video names the object it plays on, and the view has to turn that pointer into the id
      // of the sphere's mesh record.
      clips.surface = &sphere;
      clips.setClip(&kIntro);
      clips.play();

      auto& line = h.createObject("Line").addComponent<LineRenderer>();
      line.points = {glm::vec3(0, 1, 0), glm::vec3(0, 1, 5)};
      line.width = 0.02f;
      h.createObject("Reticle").addComponent<SpriteRenderer>().sprite = {"reticle_open"};
      h.createObject("Confetti").addComponent<ParticleEffect>().play();
      auto& cheer = h.createObject("Cheer").addComponent<SoundSource>();
      cheer.soundName = "media/sfx/cheer.ogg";
      cheer.loop = true;
      cheer.play();

      SceneObject& head = h.createObject("Rig").createChild("Head");
      head.transform().localPosition = {0, 1.6f, 0};
      head.addComponent<Camera>();
    });
  }
};

TEST_F(ViewTest, EachKindCarriesWhatItsRendererNeeds) {
  buildScene();
  // Time has to pass before the fill: the clip must be prepared and have played a little for its
  // position to be above zero.
  t.frame(3);
  view.fill(t.host);

  const std::size_t b = at("Canvas/B", DrawKind::control);
  EXPECT_TRUE(flag(b, RecordFlag::shown));
  EXPECT_FALSE(flag(b, RecordFlag::interactable)) << "its group is not interactable";
  EXPECT_FLOAT_EQ(real(b, Record::alpha), 0.5f);
  EXPECT_EQ(color(b, ControlRecord::tint), (Color{0.5f, 0.5f, 0.5f, 0.5f})) << "the disabled tint shows";
  const std::size_t on = at("Canvas/On", DrawKind::control);
  EXPECT_TRUE(flag(on, RecordFlag::toggle));
  EXPECT_TRUE(flag(on, RecordFlag::isOn));
  EXPECT_FALSE(flag(b, RecordFlag::toggle));

  EXPECT_EQ(text(at("Canvas/B/Label", DrawKind::text), TextRecord::text), "Go");
  const std::size_t picture = at("Canvas/Picture", DrawKind::image);
  EXPECT_EQ(text(picture, ImageRecord::image), "media/images/chair.png");
  EXPECT_EQ(color(picture, ImageRecord::color), (Color{1, 0.5f, 0.5f, 1}));
  EXPECT_FLOAT_EQ(real(picture, Record::alpha), 0.5f);
  const std::size_t hidden = at("Canvas/Hidden", DrawKind::text);
  EXPECT_FALSE(flag(hidden, RecordFlag::shown));
  EXPECT_EQ(text(hidden, TextRecord::text), "hidden");

  const std::size_t sphere = at("Sphere", DrawKind::mesh);
  // The shapes are compared as plain numbers, 0 for the sphere, 1 for the box and 2 for the mask,
  // so giving them other numbers fails here.
  EXPECT_EQ(word(sphere, MeshRecord::shape), 0u);
  EXPECT_TRUE(flag(sphere, RecordFlag::hasTint));
  EXPECT_FALSE(flag(sphere, RecordFlag::hasColor));
  EXPECT_EQ(color(sphere, MeshRecord::tint), (Color{0.5f, 0.5f, 0.5f, 1}));
  // The length of an axis column is the scale along that axis, here the local scale of 10.
  EXPECT_FLOAT_EQ(glm::length(column(sphere, 0)), 10.0f);
  EXPECT_EQ(column(sphere, 3), glm::vec3(0, 1.6f, 0));
  EXPECT_EQ(word(at("Sphere/Mask", DrawKind::mesh), MeshRecord::shape), 2u) << "a sphere open at the front";

  const std::size_t prop = at("Prop", DrawKind::mesh);
  EXPECT_EQ(word(prop, MeshRecord::shape), 1u) << "a prop with a box collider is drawn as the box";
  EXPECT_EQ(column(prop, 3), glm::vec3(2, 1, 0)) << "centred where the ray casts see the box";
  EXPECT_EQ(glm::vec3(real(prop, MeshRecord::size), real(prop, MeshRecord::size + 1),
                      real(prop, MeshRecord::size + 2)),
            glm::vec3(1, 2, 3));
  // A renderer multiplies the size by the matrix, so the matrix must hold unit axes for this
  // unscaled prop. With the size in both, the side of 3 would be drawn as 9.
  EXPECT_EQ(
      glm::vec3(glm::length(column(prop, 0)), glm::length(column(prop, 1)), glm::length(column(prop, 2))),
      glm::vec3(1))
      << "the size is not in the matrix as well";

  const std::size_t video = at("Player", DrawKind::video);
  EXPECT_EQ(text(video, VideoRecord::clip), "Intro");
  EXPECT_EQ(text(video, VideoRecord::videoFile), "media/video/intro.webm");
  // The link is the record's id and not its index, because an index can shift when drawables come
  // and go.
  EXPECT_EQ(word(video, VideoRecord::surface), word(sphere, Record::id));
  EXPECT_TRUE(flag(video, RecordFlag::prepared));
  EXPECT_TRUE(flag(video, RecordFlag::playing));
  EXPECT_FALSE(flag(video, RecordFlag::looping));
  EXPECT_FLOAT_EQ(real(video, VideoRecord::length), 12.0f);
  EXPECT_GT(real(video, VideoRecord::position), 0.0f);
  EXPECT_EQ(word(video, VideoRecord::playCount), 1u);

  const std::size_t line = at("Line", DrawKind::line);
  // The end is a point of three words, so + 2 reads its z, the 5 of the line's second point.
  EXPECT_FLOAT_EQ(real(line, LineRecord::end + 2), 5.0f);
  EXPECT_FLOAT_EQ(real(line, LineRecord::width), 0.02f);
  EXPECT_EQ(text(at("Reticle", DrawKind::reticle), ReticleRecord::sprite), "reticle_open");
  EXPECT_EQ(word(at("Confetti", DrawKind::particles), ParticlesRecord::playCount), 1u);
  const std::size_t cheer = at("Cheer", DrawKind::sound);
  EXPECT_EQ(text(cheer, SoundRecord::file), "media/sfx/cheer.ogg");
  EXPECT_TRUE(flag(cheer, RecordFlag::playing));
  EXPECT_TRUE(flag(cheer, RecordFlag::looping));

  EXPECT_TRUE(header(Header::cameraFlags) & CameraFlag::present);
  EXPECT_EQ(view.string(header(Header::sceneName)), "Test Scene");
  float rate;
  std::memcpy(&rate, view.header() + Header::refreshRate, sizeof rate);
  EXPECT_EQ(rate, 0.0f) << "no script asked for a refresh rate";
  // No frame runs between the request and the fill, so the header must take the rate from the
  // headset at the time of the fill.
  t.host.headset().requestRefreshRate(72);
  view.fill(t.host);
  std::memcpy(&rate, view.header() + Header::refreshRate, sizeof rate);
  EXPECT_EQ(rate, 72.0f);
  EXPECT_EQ(header(Header::recordCount), view.recordCount());
}

// A canvas 2 m ahead of a head at 1.5 m, a millimetre a canvas unit: a panel with a button and
// its label, a text off every canvas, and the pointer of the page.
TEST_F(ViewTest, UiElementsLieOnTheirRectanglesAndShowThePointer) {
  t.scene([](Host& h) {
    SceneObject& head = h.createObject("Head");
    head.transform().localPosition = {0, 1.5f, 0};
    head.addComponent<Camera>();
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.5f, 2};
    canvas.addComponent<UiCanvas>().size = {1000, 600};
    SceneObject& panel = canvas.createChild("Panel");
    panel.addComponent<PanelGroup>();
    panel.addComponent<UiRect>().size = {800, 400};
    SceneObject& b = panel.createChild("B");
    auto& rect = b.addComponent<UiRect>();
    // The anchor is the upper right corner of the panel, which lies at (400, 200) units from the
    // canvas centre. The centre offset (-100, -50) leads to (300, 150) units, or 0.3 m and 0.15 m;
    // with the canvas at height 1.5 m this gives the point (0.3, 1.65, 2) expected below.
    rect.anchor = {1, 1};
    rect.centre = {-100, -50};
    rect.size = {200, 100};
    auto& button = b.addComponent<Button>();
    button.colors.normalColor = {1, 1, 1, 1};
    button.colors.highlightedColor = {0, 0, 1, 1};
    button.colors.pressedColor = {0, 1, 0, 1};
    auto& label = b.createChild("Label").addComponent<TextLabel>();
    label.text = "Go";
    label.fontSize = 40;
    // The record counts alignment from 0, so -1 across (left) and 1 up (top) both come out as 0 in
    // alignX and alignY.
    label.alignment = {-1, 1};
    h.createObject("Loose").addComponent<TextLabel>().text = "off the canvas";
  });
  // Filled before any frame has run, so the rectangles must already be worked out when the view
  // asks for them.
  view.fill(t.host);

  // The button's rectangle: x 0.2 to 0.4 m, y 1.5 + 0.1 to 1.5 + 0.2 m, on the plane z = 2.
  const std::size_t b = at("Canvas/Panel/B", DrawKind::control);
  EXPECT_TRUE(flag(b, RecordFlag::onCanvas));
  EXPECT_FLOAT_EQ(real(b, ControlRecord::width), 0.2f);
  EXPECT_FLOAT_EQ(real(b, ControlRecord::height), 0.1f);
  const glm::vec3 centre(0.3f, 1.65f, 2.0f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(column(b, 3)[k], centre[k], 1e-5f);
    EXPECT_NEAR(column(b, 0)[k], glm::vec3(0.2f, 0, 0)[k], 1e-5f) << "the unit square's x spans the width";
    EXPECT_NEAR(column(b, 1)[k], glm::vec3(0, 0.1f, 0)[k], 1e-5f);
    EXPECT_NEAR(column(b, 2)[k], glm::vec3(0, 0, 1)[k], 1e-5f) << "facing away from the reader";
  }
  const std::size_t panel = at("Canvas/Panel", DrawKind::panel);
  EXPECT_FLOAT_EQ(real(panel, PanelRecord::width), 0.8f);
  const std::size_t label = at("Canvas/Panel/B/Label", DrawKind::text);
  EXPECT_NEAR(real(label, TextRecord::width), 0.2f, 1e-6f) << "a label without a rectangle fills its button";
  EXPECT_NEAR(real(label, TextRecord::fontSize), 0.04f, 1e-6f) << "in metres";
  EXPECT_EQ(word(label, TextRecord::alignX), 0u);
  EXPECT_EQ(word(label, TextRecord::alignY), 0u);
  EXPECT_TRUE(flag(label, RecordFlag::wrap));
  const std::size_t loose = at("Loose", DrawKind::text);
  EXPECT_FALSE(flag(loose, RecordFlag::onCanvas));
  // The x axis of the matrix has length zero, so whatever a renderer draws with it has no width.
  EXPECT_FLOAT_EQ(glm::length(column(loose, 0)), 0.0f) << "nothing to draw without a rectangle";

  EXPECT_EQ(header(Header::pointerFlags), 0u) << "no pointer yet";
  EXPECT_EQ(header(Header::hoveredId), 0u);
  EXPECT_EQ(color(b, ControlRecord::tint), (Color{1, 1, 1, 1}));

  const glm::vec3 origin(0, 1.5f, 0);
  // The steps run in this order on one host: the ray first hovers with the button up, then the
  // button goes down over the same control. A pressed control keeps its hovered flag, and the
  // pressed tint wins over the highlighted one.
  struct Step {
    bool down;
    std::uint32_t flags;
    Color tint;
  } steps[] = {{false, RecordFlag::hovered, {0, 0, 1, 1}},
               {true, RecordFlag::hovered | RecordFlag::pressed, {0, 1, 0, 1}}};
  for (const Step& step : steps) {
    // The pointer is set before the frame because hovering and pressing are worked out in the
    // frame, and the fill only reports them. The direction is the plain difference of two points,
    // not brought to unit length.
    t.host.uiInput().setPointer({origin, centre - origin, step.down});
    t.frame();
    view.fill(t.host);
    EXPECT_EQ(word(b, Record::flags) & (RecordFlag::hovered | RecordFlag::pressed), step.flags) << step.down;
    EXPECT_EQ(color(b, ControlRecord::tint), step.tint) << step.down;
    EXPECT_EQ(header(Header::hoveredId), word(b, Record::id));
    // The whole word is compared and not single bits, so a stray flag fails as well.
    EXPECT_EQ(header(Header::pointerFlags),
              PointerFlag::given | PointerFlag::hit | (step.down ? PointerFlag::down : 0u));
    float hitZ;
    std::memcpy(&hitZ, view.header() + Header::pointerHit + 2, sizeof hitZ);
    EXPECT_NEAR(hitZ, 2.0f, 1e-5f) << "the hit lies on the canvas plane";
  }
}

// The parent is moved, turned and scaled, so a wrong order of the three shows. The child's (0, 0,
// 1) is scaled to (0, 0, 2), turned by 90 degrees about y to (2, 0, 0) and moved by (1, 2, 3) to
// (3, 2, 3).
TEST_F(ViewTest, WorldMatricesMatchTheHostsTransforms) {
  t.scene([](Host& h) {
    SceneObject& parent = h.createObject("Parent");
    parent.transform().localPosition = {1, 2, 3};
    parent.transform().localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    parent.transform().localScale = glm::vec3(2);
    SceneObject& child = parent.createChild("Child");
    child.transform().localPosition = {0, 0, 1};
    child.transform().localRotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
    child.addComponent<MeshRenderer>();
  });
  view.fill(t.host);
  const std::size_t i = at("Parent/Child", DrawKind::mesh);
  const Transform& child = t.obj("Parent/Child").transform();
  const glm::vec3 position = child.position();
  const glm::vec3 forward = child.forward();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(column(i, 3)[k], position[k], 1e-5f);
    EXPECT_NEAR(column(i, 2)[k], forward[k], 1e-5f);
  }
}

// A fill writes a matrix again only when its pose or rectangle moved: each way one can move must
// reach the record, also when the frame table was refreshed by another reader in between.
TEST_F(ViewTest, RecordsFollowWhatMovedSinceTheLastFill) {
  t.scene([](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.5f, 2};
    canvas.addComponent<UiCanvas>().size = {1000, 600};
    SceneObject& b = canvas.createChild("B");
    b.addComponent<UiRect>().size = {200, 100};
    b.addComponent<Button>();
    h.createObject("Loose").addComponent<TextLabel>().text = "off the canvas";
    h.createObject("Ball").addComponent<MeshRenderer>();
  });
  view.fill(t.host);
  // The indices are looked up once, since none of the moves adds or removes a drawable.
  const std::size_t b = at("Canvas/B", DrawKind::control);
  const std::size_t loose = at("Loose", DrawKind::text);
  const std::size_t ball = at("Ball", DrawKind::mesh);

  // The moves add up, each starting from where the last one left the scene. All three records are
  // checked after each move, so one that goes stale because something else moved is caught too.
  const std::vector<std::pair<const char*, std::function<void()>>> moves = {
      {"an object moved",
       [&] {
         t.obj("Ball").transform().localPosition = {1, 2, 3};
       }},
      {"a canvas moved",
       [&] {
         t.obj("Canvas").transform().localPosition = {1, 1.5f, 2};
       }},
      {"a rectangle resized",
       [&] {
         t.get<UiRect>("Canvas/B").size = {400, 100};
         // The size is a plain field, so writing it tells nobody. The geometry has to be marked
         // dirty by hand, or it could go on using the old rectangle; the transforms in the other
         // moves need no such call.
         t.host.uiGeometry().markDirty();
       }},
      {"an element off every canvas moved",
       [&] {
         t.obj("Loose").transform().localPosition = {0, 1, 0};
       }},
  };
  for (const auto& [what, move] : moves) {
    move();
    t.frame();
    // Stands for the other reader: it takes in the move before the view gets to see it. A view
    // that relied on the table still having news at its own fill would keep the old matrix.
    t.host.frameTable().refresh();
    view.fill(t.host);
    const glm::vec3 ballAt = t.obj("Ball").transform().position();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(column(ball, 3)[k], ballAt[k], 1e-5f) << what;
    // Only elements on a canvas have a world rectangle. The button has one throughout, so the
    // result can be dereferenced.
    const WorldRect rect = *t.host.uiGeometry().worldRect(t.obj("Canvas/B"));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(column(b, 3)[k], rect.centre[k], 1e-5f) << what;
    EXPECT_NEAR(glm::length(column(b, 0)), rect.size.x, 1e-5f) << what;
    EXPECT_FLOAT_EQ(real(b, ControlRecord::width), rect.size.x) << what;
    const glm::vec3 looseAt = t.obj("Loose").transform().position();
    // The loose label has no rectangle to draw on, yet its position must still follow its
    // transform.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(column(loose, 3)[k], looseAt[k], 1e-5f) << what;
  }

  // The record stays in its place when the object is hidden, so the old index is still good and
  // only the shown flag changes.
  t.obj("Canvas/B").setActive(false);
  t.frame();
  view.fill(t.host);
  EXPECT_FALSE(flag(b, RecordFlag::shown)) << "hidden without a change of the tree";
}

// A view that keeps its records from fill to fill (as it does for a large scene) writes only what
// changed, one that does not writes them whole: either way, after each change and after it is
// undone, its records must read as those of a view filled for the first time.
TEST_F(ViewTest, RecordsFromFillToFillReadAsAFreshFill) {
  // The order matters, because each change starts from the state the ones before it left behind.
  // The changes that put a value back catch a view that compares with the first fill instead of
  // the last one.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a label's colour",
       [&] {
         t.get<TextLabel>("Canvas/B/Label").color = {0, 1, 0, 1};
       }},
      {"a label's colour back",
       [&] {
         t.get<TextLabel>("Canvas/B/Label").color = {0.196f, 0.196f, 0.196f, 1};
       }},
      {"a label's text", [&] { t.get<TextLabel>("Canvas/B/Label").text = "Stop"; }},
      {"a label's text back", [&] { t.get<TextLabel>("Canvas/B/Label").text = "Go"; }},
      {"a group's alpha", [&] { t.get<PanelGroup>("Canvas").alpha = 1; }},
      {"a group interactable", [&] { t.get<PanelGroup>("Canvas").interactable = true; }},
      {"a toggle off", [&] { t.get<Toggle>("Canvas/On").isOn = false; }},
      {"a button disabled", [&] { t.get<Button>("Canvas/B").setEnabled(false); }},
      {"a button enabled", [&] { t.get<Button>("Canvas/B").setEnabled(true); }},
      {"a line moved",
       [&] {
         t.get<LineRenderer>("Line").points[1] = {1, 1, 5};
       }},
      {"an object hidden", [&] { t.obj("Prop").setActive(false); }},
      {"an object shown and moved",
       [&] {
         t.obj("Prop").setActive(true);
         // The prop moves in the same frame in which it is shown again, so the new position must
         // be written along with the flag.
         t.obj("Prop").transform().localPosition = {3, 0, 0};
       }},
      {"a group's alpha back", [&] { t.get<PanelGroup>("Canvas").alpha = 0.5f; }},
      {"a toggle on", [&] { t.get<Toggle>("Canvas/On").isOn = true; }},
      {"a group not interactable", [&] { t.get<PanelGroup>("Canvas").interactable = false; }},
  };
  // The value is the record count from which a view keeps its records: with 0 a scene of any size
  // is kept, and with SIZE_MAX none is.
  for (const std::size_t keepFrom : {std::size_t{0}, SIZE_MAX}) {
    SCOPED_TRACE(keepFrom == 0 ? "kept" : "written whole");
    // The scene is built anew for each pass, since the changes do not undo everything: the line
    // and the prop stay where they were moved.
    buildScene();
    View filled(keepFrom);
    filled.fill(t.host);
    for (const auto& [what, change] : changes) {
      change();
      t.frame();
      filled.fill(t.host);
      // A new view for each change has no earlier fill to lean on, which makes it the measure for
      // the one that lives through the whole loop.
      View fresh;
      fresh.fill(t.host);
      // The test must stop on a mismatch, because the loop below uses one count to index both
      // views.
      ASSERT_EQ(fresh.recordCount(), filled.recordCount()) << what;
      // Every word is compared as raw bits, ids and string numbers included. They agree between
      // the two views because none of the changes alters the tree, so both number the records and
      // strings alike.
      for (std::size_t i = 0; i < filled.recordCount(); ++i)
        for (std::uint32_t w = 0; w < Record::words; ++w)
          EXPECT_EQ(filled.record(i)[w], fresh.record(i)[w]) << what << ": record " << i << " word " << w;
    }
  }
}

TEST_F(ViewTest, IdsAndStringsStayPutUntilTheyChange) {
  buildScene();
  view.fill(t.host);
  const std::size_t label = at("Canvas/B/Label", DrawKind::text);
  const std::uint32_t labelId = word(label, Record::id);
  const std::uint32_t soundString = word(at("Cheer", DrawKind::sound), SoundRecord::file);
  const std::uint32_t soundRevision = view.stringRevision(soundString);
  const std::uint32_t labelRevision = view.stringRevision(word(label, TextRecord::text));
  // Rebuilds are counted by the view itself, so the test can tell a fill that only updated records
  // from one that laid them out again.
  const auto rebuilds = view.rebuilds();

  t.get<TextLabel>("Canvas/B/Label").text = "Go on";
  t.frame();
  view.fill(t.host);
  EXPECT_EQ(view.rebuilds(), rebuilds) << "a changed text is not a changed scene";
  EXPECT_EQ(word(label, Record::id), labelId);
  EXPECT_EQ(text(label, TextRecord::text), "Go on");
  EXPECT_NE(view.stringRevision(word(label, TextRecord::text)), labelRevision);
  EXPECT_EQ(view.stringRevision(soundString), soundRevision) << "an unchanged string keeps its revision";

  // A new drawable: the others keep their ids, the new one gets one never used before.
  std::uint32_t highest = 0;
  for (std::size_t i = 0; i < view.recordCount(); ++i) highest = std::max(highest, word(i, Record::id));
  // One drawable comes and one goes before the same fill, so the number of records is the same as
  // before. Comparing counts alone would miss the change.
  t.host.createObject("Later").addComponent<TextLabel>().text = "later";
  t.host.destroy(t.obj("Confetti"));
  t.frame();
  view.fill(t.host);
  EXPECT_GT(view.rebuilds(), rebuilds);
  // The index is looked up again, since a rebuild may move the record; the id is what has to last.
  EXPECT_EQ(word(at("Canvas/B/Label", DrawKind::text), Record::id), labelId);
  // The new id must lie above all earlier ones, so the id freed by the destroyed object is not
  // given to the newcomer and a reader cannot mix up the two.
  EXPECT_GT(word(at("Later", DrawKind::text), Record::id), highest);
  for (std::size_t i = 0; i < view.recordCount(); ++i)
    EXPECT_NE(view.string(word(i, Record::path)), "Confetti");

  const std::uint32_t revision = header(Header::sceneRevision);
  t.scene([](Host& h) { h.createObject("Alone").addComponent<TextLabel>(); }, "Next Scene");
  view.fill(t.host);
  EXPECT_NE(header(Header::sceneRevision), revision);
  EXPECT_EQ(view.string(header(Header::sceneName)), "Next Scene");
  ASSERT_EQ(view.recordCount(), 1u);
  // The numbering goes on across scenes. "Later" already took an id of at least highest + 1, so
  // the first record of the next scene must be above that.
  EXPECT_GT(word(0, Record::id), highest + 1);
}

TEST_F(ViewTest, AChangeOfAnyOneByteOfAStringReachesTheView) {
  buildScene();
  // The reference stays good through the loops, because the scene is not rebuilt while they run.
  auto& label = t.get<TextLabel>("Canvas/B/Label");
  // Lengths round the compare's word size: a byte anywhere, the head and the overlapping tail.
  for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u})
    for (std::size_t at = 0; at < length; ++at) {
      // The label is first set to all 'a' and filled, so that the second fill differs from it in a
      // single byte and not in length. The lengths add up to 97 positions, each tried on its own.
      label.text.assign(length, 'a');
      t.frame();
      view.fill(t.host);
      label.text[at] = 'b';
      t.frame();
      view.fill(t.host);
      // The loop variable hides the fixture's at(), so the method has to be called through this.
      EXPECT_EQ(text(this->at("Canvas/B/Label", DrawKind::text), TextRecord::text), label.text)
          << "length " << length << ", byte " << at;
    }
}

}  // namespace
}  // namespace trainer::web

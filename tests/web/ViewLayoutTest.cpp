// The layout the page builds its readers from: it must describe the records the view writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/Collider.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/Renderer.h"
#include "platform/Selectable.h"
#include "platform/TextLabel.h"
#include "platform/UiRect.h"
#include "support/TestHost.h"
#include "view/View.h"

namespace trainer::web {
namespace {

using Json = nlohmann::json;

// Fields of one group or kind lie inside [from, to) without overlapping, each with its type's
// word count.
void expectWellLaidOut(const std::string& where, const Json& fields, std::uint32_t from, std::uint32_t to) {
  // Each span is the half-open range of words a field takes, start and end, so a field at 4 with 3
  // words is held as {4, 7}.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (const auto& [name, f] : fields.items()) {
    const auto at = f["at"].get<std::uint32_t>();
    const auto words = f["words"].get<std::uint32_t>();
    EXPECT_GE(at, from) << where << "." << name;
    EXPECT_LE(at + words, to) << where << "." << name;
    const std::string type = f["type"];
    // Zero stands for a type whose word count may vary, such as a plain number type that can be an
    // array; for those only the bounds and the overlap are checked.
    const std::uint32_t fixed = type == "mat"                                       ? 16
                                : type == "point"                                   ? 3
                                : type == "quat"                                    ? 4
                                : type == "str" || type == "enum" || type == "bits" ? 1
                                                                                    : 0;
    if (fixed) {
      EXPECT_EQ(words, fixed) << where << "." << name;
    }
    spans.emplace_back(at, at + words);
  }
  // Pairs sort by their start first, so comparing each span with the one before it is enough.
  // Spans {0, 3} and {3, 4} pass because 3 <= 3, while {0, 3} and {2, 4} fail because 3 is past 2.
  // Gaps between fields are allowed.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    EXPECT_LE(spans[i - 1].second, spans[i].first) << where << " overlaps";
}

// Works from the outside in: the total sizes, then the fixed groups, then the payload of each
// kind, then the enum names, and last a few single values that tie the JSON to the C++ constants.
TEST(ViewLayout, DescribesTheRecordsAndEnumsTheViewWrites) {
  // The parse throws on malformed text, which fails the test before any field is read.
  const Json layout = Json::parse(viewLayoutJson());
  EXPECT_EQ(layout["version"], kViewVersion);
  EXPECT_EQ(layout["record"]["words"], Record::words);
  EXPECT_EQ(layout["input"]["words"], Input::words);
  for (const char* group : {"header", "record", "input", "stringEntry"})
    expectWellLaidOut(group, layout[group]["fields"], 0, layout[group]["words"]);
  // The offsets of a kind's fields count from the start of the record, not of the payload, so
  // their lower bound is the payload's own offset and not 0. Kinds share the same payload words
  // and are therefore checked one at a time, never against each other.
  const Json& payload = layout["record"]["fields"]["payload"];
  for (const auto& [kind, k] : layout["kinds"].items()) {
    expectWellLaidOut(kind, k["fields"], payload["at"],
                      payload["at"].get<std::uint32_t>() + payload["words"].get<std::uint32_t>());
    EXPECT_EQ(layout["enums"]["DrawKind"]["values"][kind], k["value"]) << kind;
  }
  // Each enum or bits field names a published enum of that type.
  for (const auto& [group, fields] :
       {std::pair{"header", layout["header"]["fields"]}, std::pair{"input", layout["input"]["fields"]},
        std::pair{"text", layout["kinds"]["text"]["fields"]},
        std::pair{"mesh", layout["kinds"]["mesh"]["fields"]}})
    for (const auto& [name, f] : fields.items())
      if (f["type"] == "enum" || f["type"] == "bits") {
        // The enum's own type has to agree with the field's: a field of type "bits" must name a
        // set of flags, and one of type "enum" a list of single values.
        EXPECT_EQ(layout["enums"][f["of"].get<std::string>()]["type"], f["type"]) << group << "." << name;
      }

  // Spot checks against the records themselves.
  EXPECT_EQ(layout["kinds"]["mesh"]["fields"]["shape"]["at"], MeshRecord::shape);
  EXPECT_EQ(layout["kinds"]["mesh"]["fields"]["shape"]["of"], "MeshShape");
  EXPECT_EQ(layout["kinds"]["text"]["fields"]["text"]["type"], "str");
  EXPECT_EQ(layout["kinds"]["line"]["fields"]["end"]["at"], LineRecord::end);
  EXPECT_EQ(layout["kinds"]["control"]["room"], "ui");
  // A video's id takes one word, so the field has room for eight ids; readyVideoCount says how
  // many of them count.
  EXPECT_EQ(layout["input"]["fields"]["readyVideos"]["words"], 8);
  EXPECT_EQ(layout["enums"]["MeshShape"]["values"]["sidesMask"],
            static_cast<std::uint32_t>(MeshShape::sidesMask));
  EXPECT_EQ(layout["enums"]["RecordFlags"]["values"]["onCanvas"], RecordFlag::onCanvas);
  EXPECT_EQ(layout["enums"]["InputFlags"]["values"]["headTracked"], InputFlag::headTracked);
  EXPECT_EQ(layout["enums"]["Controller"]["values"]["gamepad"], 4);
}

// A script deriving from a platform type is the script's own: the view draws exact types only.
class LabelScript : public TextLabel {};

// Uses two siblings that differ only in the class of their component, so a missing record can only
// come from the type test.
TEST(ViewLayout, TheKindTestMatchesExactTypes) {
  testing::TestHost t;
  t.scene([](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.addComponent<PanelGroup>();
    canvas.createChild("Plain").addComponent<TextLabel>().text = "drawn";
    canvas.createChild("Derived").addComponent<LabelScript>().text = "not drawn";
  });
  t.frame(1);
  View view;
  view.fill(t.host);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < view.recordCount(); ++i)
    paths.emplace_back(view.string(view.record(i)[Record::path]));
  // Records come parent before child. The derived label has no record at all, unlike a label on an
  // inactive object, which keeps its record and only loses the shown flag.
  EXPECT_EQ(paths, (std::vector<std::string>{"Canvas", "Canvas/Plain"}));
  EXPECT_EQ(view.record(0)[Record::kind], static_cast<std::uint32_t>(DrawKind::panel));
  EXPECT_EQ(view.record(1)[Record::kind], static_cast<std::uint32_t>(DrawKind::text));
}

// How a scene looks where its content says nothing is the host's to say, not the page's.
TEST(ViewHeader, TheHostDecidesTheViewpointAndTheBackdrop) {
  // No object here has a Camera, so the header has to supply a viewpoint of its own.
  testing::TestHost t;
  t.scene([](Host& h) {
    h.createObject("Prop").addComponent<MeshRenderer>();  // a box below, so not round the viewer
    // The collider turns the mesh into a box, which takes the first mesh of the scene out of the
    // choice of a sphere to stand in.
    h.find("Prop")->addComponent<Collider>();
    SceneObject& sphere = h.createObject("Sphere");
    sphere.transform().localPosition = {0, 1.6f, 3};
    sphere.addComponent<MeshRenderer>();
    // A second sphere, left at the origin: choosing the last sphere instead of the first would
    // give (0, 0, 0) and fail below.
    h.createObject("Later").addComponent<MeshRenderer>();
    h.createObject("Canvas").addComponent<PanelGroup>();
  });
  t.frame(1);
  View view;
  view.fill(t.host);
  float m[16];
  // The header is made of 32-bit words, so floats are copied out bit for bit and not converted.
  // The matrix is stored column by column, which puts the position in elements 12 to 14.
  std::memcpy(m, view.header() + Header::camera, sizeof m);
  EXPECT_EQ(view.header()[Header::cameraFlags] & CameraFlag::present, 0u);
  EXPECT_EQ((glm::vec3{m[12], m[13], m[14]}), glm::vec3(0, 1.6f, 3)) << "the first sphere's centre";
  float background[4];
  std::memcpy(background, view.header() + Header::background, sizeof background);
  EXPECT_GT(background[3], 0.0f) << "a colour, not 0";
  for (std::size_t i = 0; i < view.recordCount(); ++i)
    if (view.record(i)[Record::kind] == static_cast<std::uint32_t>(DrawKind::panel)) {
      EXPECT_GT(view.recordFloat(i, PanelRecord::color + 3), 0.0f) << "a panel the content gives no colour";
    }
}

}  // namespace
}  // namespace trainer::web

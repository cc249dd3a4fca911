/*
 * Breaks a small content folder one piece at a time and checks that every break is reported with
 * its place and with the right effect. Scene cases start from kGood: replaced() swaps one piece of
 * its text, checkScene() writes the result as the "Test" scene of a standard folder, loads that
 * folder and returns what check() finds. Errors in the scene list stop the load itself. Errors in
 * a scene file appear only in the check or when that scene is started, except that layout errors
 * leave the scene loadable and warnings block nothing. The last tests run the check and inspect
 * commands on such folders and compare their exit codes and output.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "ContentFixture.h"
#include "content/BundledTypes.h"
#include "content/Commands.h"
#include "content/Content.h"
#include "native/FfprobeMediaProbe.h"
#include "platform/Button.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"

namespace trainer::testing {
namespace {

using content::Content;
using content::Issue;

// A scene where everything is right; each broken case changes one thing.
const char* const kGood = R"({
  "objects": [
    {"name": "Controller", "components": [{"type": "WiredProbe", "fields": {"panel": "Canvas/ONE", "clip": "Intro",
      "target": "Canvas", "button": "Canvas/ONE/B", "peer": "Controller"}}]},
    {"name": "Canvas", "components": [{"type": "UiCanvas"}], "children": [
      {"name": "ONE", "components": [{"type": "PanelGroup", "fields": {"alpha": 1}}], "children": [
        {"name": "B", "components": [{"type": "Button", "onClick": [
          {"target": "Controller", "script": "WiredProbe", "method": "WithClip", "clip": "7B 2"}
        ]}]}
      ]}
    ]}
  ]
})";

// Swaps the first occurrence only and works on its own copy, so kGood stays whole for the next
// case. The searched text has to be specific enough that its first match is the intended one:
// "target": "Controller" is searched together with the "script" key after it to make clear that
// the binding is meant.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  // A search text that no longer occurs in the scene fails the test here. Without this the case
  // would go on with the unchanged scene and fail later with a misleading count of errors.
  EXPECT_NE(at, std::string::npos) << from;
  // The expectation above does not stop the function, and std::string::replace throws
  // std::out_of_range when given npos as its position, so the swap is skipped when nothing was
  // found.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Returns errors and warnings together, in the order check() gives them. The folder and the
// content live only for this call, so a test that also wants to run the scene has to build its
// own.
std::vector<Issue> checkScene(const std::string& scene) {
  ContentDir folder;
  folder.standard(scene);
  auto content = folder.load();
  // With no content there is nothing to check. The empty list cannot pass for a good result,
  // because the fixture's load() has then already failed the test.
  return content ? content->check() : std::vector<Issue>{};
}

// Keeps the order of the issues and drops the warnings. Cases that leave WiredProbe references
// unset need this, since each unset reference adds a warning of its own.
std::vector<Issue> errorsOf(const std::vector<Issue>& issues) {
  std::vector<Issue> out;
  for (const auto& i : issues)
    if (i.severity == Issue::Severity::Error) out.push_back(i);
  return out;
}

// The baseline for the cases built on kGood: because the unchanged scene gives no issue at all,
// whatever a changed one reports comes from the change. All five single references of WiredProbe
// (target, panel, button, peer, clip) are set in kGood for this reason; leaving one out would add
// a warning here.
TEST(ContentErrors, TheGoodSceneIsClean) { EXPECT_TRUE(checkScene(kGood).empty()); }

// One change to kGood and the single error it must cause. The first text names the case, the next
// two are the arguments for replaced(). The path and the field are compared whole, and an empty
// field means the error belongs to no field; the message needs to be only a part of the reported
// one.
struct BrokenScene {
  const char* what;
  const char* from;
  const char* to;
  const char* path;
  const char* field;
  const char* message;
};

// Each row must lead to exactly one error, so a row also proves that no follow-on errors appear.
// With "PanelGrup", Canvas/ONE has no PanelGroup any more and the Controller's "panel" still
// points there, yet only the misspelt type is reported. Rows that add a field or an object repeat
// the text they replace and put the addition beside it. The value 1e39 is used because the largest
// float is about 3.4e38, while a double still holds it.
const BrokenScene kBrokenScenes[] = {
    {"unknown component type", R"("type": "PanelGroup")", R"("type": "PanelGrup")", "Canvas/ONE", "",
     "unknown component or script type \"PanelGrup\""},
    {"unknown script type in a binding", R"("script": "WiredProbe")", R"("script": "WiredProbes")",
     "Canvas/ONE/B", "onClick #1", "unknown script type \"WiredProbes\""},
    {"unknown field", R"("alpha": 1)", R"("alfa": 1)", "Canvas/ONE", "alfa",
     "PanelGroup has no field 'alfa'"},
    {"wrong kind: number as string", R"("alpha": 1)", R"("alpha": "1")", "Canvas/ONE", "alpha",
     "PanelGroup: wants a number, got a string (\"1\")"},
    {"wrong kind: reference as number", R"("panel": "Canvas/ONE")", R"("panel": 3)", "Controller", "panel",
     "wants the path of an object with a PanelGroup, got a number (3)"},
    {"wrong kind: float for an integer", R"("panel": "Canvas/ONE")", R"("panel": "Canvas/ONE", "count": 2.5)",
     "Controller", "count", "wants an integer, got a number (2.5)"},
    {"wrong kind: bytes colour as floats", R"("panel": "Canvas/ONE")",
     R"("panel": "Canvas/ONE", "verdict": [0, 1, 0, 1])", "Controller", "verdict",
     "wants a colour {\"bytes\""},
    {"wrong kind: list item", R"("panel": "Canvas/ONE")", R"("panel": "Canvas/ONE", "numbers": [1, "two"])",
     "Controller", "numbers", "item 2: wants an integer, got a string (\"two\")"},
    {"a number beyond a float", R"("alpha": 1)", R"("alpha": 1e39)", "Canvas/ONE", "alpha",
     "PanelGroup: 1e+39 is out of range for a number"},
    {"a colour channel beyond a float", R"("panel": "Canvas/ONE")",
     R"("panel": "Canvas/ONE", "tint": [0, 0, -1e39, 1])", "Controller", "tint",
     "WiredProbe: -1e+39 is out of range for a number"},
    {"missing object", R"("target": "Canvas")", R"("target": "Canvass")", "Controller", "target",
     "no object at path \"Canvass\""},
    {"missing component", R"("panel": "Canvas/ONE")", R"("panel": "Canvas")", "Controller", "panel",
     "\"Canvas\" has no PanelGroup"},
    {"missing clip", R"("clip": "Intro")", R"("clip": "Outro")", "Controller", "clip",
     "no clip named \"Outro\""},
    {"missing binding target", R"("target": "Controller", "script")", R"("target": "Controler", "script")",
     "Canvas/ONE/B", "onClick #1", "no object at path \"Controler\""},
    {"binding target without the script", R"("target": "Controller", "script")",
     R"("target": "Canvas", "script")", "Canvas/ONE/B", "onClick #1", "\"Canvas\" has no WiredProbe"},
    {"unknown method", R"("method": "WithClip")", R"("method": "withClip")", "Canvas/ONE/B", "onClick #1",
     "WiredProbe has no bindable method 'withClip'"},
    {"wrong argument kind", R"("clip": "7B 2")", R"("number": 2)", "Canvas/ONE/B", "onClick #1",
     "WiredProbe.WithClip takes a clip (\"clip\"), got \"number\""},
    {"missing argument", R"(, "clip": "7B 2")", "", "Canvas/ONE/B", "onClick #1",
     "WiredProbe.WithClip takes a clip (\"clip\"), got none"},
    {"argument to a method that takes none", R"("method": "WithClip")", R"("method": "Plain")",
     "Canvas/ONE/B", "onClick #1", "WiredProbe.Plain takes no argument, got \"clip\""},
    {"missing clip argument", R"("clip": "7B 2")", R"("clip": "7B 3")", "Canvas/ONE/B", "onClick #1",
     "no clip named \"7B 3\""},
    {"control argument of the wrong type", R"("method": "WithClip", "clip": "7B 2")",
     R"("method": "WithToggle", "control": "Canvas/ONE/B")", "Canvas/ONE/B", "onClick #1",
     "\"Canvas/ONE/B\" has no Toggle"},
    {"argument a binding cannot pass", R"("method": "WithClip", "clip": "7B 2")", R"("method": "WithSprite")",
     "Canvas/ONE/B", "onClick #1", "WiredProbe.WithSprite takes a sprite, which a binding cannot pass"},
    {"two arguments", R"("clip": "7B 2")", R"("clip": "7B 2", "number": 1)", "Canvas/ONE/B", "onClick #1",
     "a binding passes one argument, got clip, number"},
    {"a click binding on a panel", R"("type": "PanelGroup", )", R"("type": "PanelGroup", "onClick": [], )",
     "Canvas/ONE", "onClick", "PanelGroup is not a Button"},
    {"two siblings with the same name", R"({"name": "B", )",
     R"({"name": "X"}, {"name": "X"}, {"name": "B", )", "Canvas/ONE/X", "name",
     "two objects under Canvas/ONE are named \"X\""},
    {"two roots with the same name", R"({"name": "Canvas", )",
     R"({"name": "Controller"}, {"name": "Canvas", )", "Controller", "name",
     "two objects at the scene root are named \"Controller\""},
    {"unknown key of an object", R"({"name": "B", )", R"({"name": "B", "chidren": [], )", "Canvas/ONE/B",
     "chidren", "unknown key 'chidren'"},
    {"a bad shown flag", R"({"name": "B", )", R"({"name": "B", "shown": "no", )", "Canvas/ONE/B", "shown",
     "wants true or false"},
    {"a layer out of range", R"({"name": "B", )", R"({"name": "B", "layer": 32, )", "Canvas/ONE/B", "layer",
     "wants a layer number from 0 to 31"},
    {"a name with a slash", R"({"name": "B", )", R"({"name": "X/Y"}, {"name": "B", )", "Canvas/ONE/X/Y",
     "name", "cannot hold '/'"},
};

// Faults of the layout a person would meet. A full check reports them; a scene with them still
// loads, since nothing it does depends on where its panels lie.
TEST(ContentLayout, FaultsAreReportedByTheCheckAndTheSceneStillLoads) {
  // The opening of B up to its component list. A replacement repeats this opening, adds its
  // components and ends with a comma, so the Button that follows in kGood stays in the list.
  const char* button = R"({"name": "B", "components": [)";
  // The numbers follow from the canvas of 1000 by 600 units. A control centred at 450 and 200 wide
  // ends at 450 + 100 = 550, past the edge at 500. A padding of 280 at top and bottom leaves 600 -
  // 560 = 40 for the stack, so its one child of height 100 needs 60 more.
  const BrokenScene cases[] = {
      {"a negative size", button,
       R"({"name": "B", "components": [{"type": "UiRect", "fields": {"size": [-10, 50]}}, )", "Canvas/ONE/B",
       "size", "UiRect: a size is 0 (the parent's) or more canvas units; this one is [-10, 50]"},
      {"a control under no canvas", R"("components": [{"type": "UiCanvas"}], )", "", "Canvas/ONE/B", "",
       "a control must lie on a canvas"},
      {"a control past its canvas's edge", button,
       R"({"name": "B", "components": [{"type": "UiRect", "fields": {"centre": [450, 0], "size": [200, 100]}}, )",
       "Canvas/ONE/B", "", "reaches outside its canvas (1000 by 600)"},
      {"text that cannot fit", button,
       R"({"name": "B", "components": [{"type": "UiRect", "fields": {"size": [400, 80]}},
           {"type": "TextLabel", "fields": {"text": "A label far too long for its button"}}, )",
       "Canvas/ONE/B", "text", "the text cannot fit its rectangle: the text takes 3 lines"},
      {"stacked children taller than their panel", R"({"type": "PanelGroup", "fields": {"alpha": 1}})",
       R"({"type": "PanelGroup", "fields": {"alpha": 1}},
          {"type": "StackLayout", "fields": {"padding": 280, "childHeight": 100}})",
       "Canvas/ONE", "", "StackLayout: the stacked children need 60 canvas units more than the panel's 40"},
      {"an alignment between the steps", button,
       R"({"name": "B", "components": [{"type": "TextLabel", "fields": {"text": "B", "alignment": [0.5, 0]}}, )",
       "Canvas/ONE/B", "alignment", "each of the two is -1, 0 or 1"},
  };
  // The cases share one test, so a failing ASSERT ends the whole loop and the cases after it do
  // not run. The trace names the case in every failure message.
  for (const BrokenScene& c : cases) {
    SCOPED_TRACE(c.what);
    ContentDir folder;
    folder.standard(replaced(kGood, c.from, c.to));
    auto content = folder.load();
    ASSERT_TRUE(content);
    const auto errors = errorsOf(content->check());
    // Has to stop the test when the count is wrong, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0].format() + " ...");
    const Issue& e = errors.front();
    EXPECT_EQ(e.objectPath, c.path);
    EXPECT_EQ(e.field, c.field);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.format();
    EXPECT_GT(e.line, 0) << e.format();
    // The same content that was just reported on is started in a host. Index 1 is the "Test"
    // scene, and finding B shows that the tree was built down to the object with the fault.
    TestHost t;
    content->install(t.host);
    EXPECT_TRUE(t.host.startScene(1));
    EXPECT_NE(t.host.find("Canvas/ONE/B"), nullptr);
  }
}

// A label off every canvas is drawn nowhere: a warning, since the scene still runs as written.
TEST(ContentLayout, ALabelOnNoCanvasIsAWarning) {
  // Two labels with the same setup but for the canvas: Panel/T has only a UiRect above it, while
  // Canvas/T lies under a UiCanvas. The whole list is looked at, without errorsOf(), so the second
  // label must cause no issue of any kind.
  const auto issues = checkScene(R"({"objects": [
    {"name": "Panel", "components": [{"type": "UiRect"}], "children": [
      {"name": "T", "components": [{"type": "TextLabel", "fields": {"text": "Lost"}}]}]},
    {"name": "Canvas", "components": [{"type": "UiCanvas"}], "children": [
      {"name": "T", "components": [{"type": "TextLabel", "fields": {"text": "Shown"}}]}]}]})");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].severity, Issue::Severity::Warning);
  EXPECT_EQ(issues[0].objectPath, "Panel/T");
  EXPECT_NE(issues[0].message.find("TextLabel: a label that lies on no canvas"), std::string::npos)
      << issues[0].format();
  EXPECT_EQ(issues[0].line, 3) << issues[0].format();
}

// Holds no state; it only ties the rows of kBrokenScenes to the test below, which makes each row a
// test of its own that can be run and can fail by itself.
class ContentBrokenScene : public ::testing::TestWithParam<BrokenScene> {};

TEST_P(ContentBrokenScene, IsReportedWithFilePathAndField) {
  const BrokenScene& c = GetParam();
  const std::string text = replaced(kGood, c.from, c.to);
  const auto errors = errorsOf(checkScene(text));
  // GoogleTest evaluates the streamed part only when the assertion fails, so the lambda that joins
  // all the errors costs nothing in a passing run. It is invoked on the spot because the stream
  // needs its string, not the lambda.
  ASSERT_EQ(errors.size(), 1u) << [&] {
    std::string all;
    for (const auto& e : errors) all += e.format() + "\n";
    return all;
  }();
  const Issue& e = errors.front();
  EXPECT_EQ(e.file, "scenes/test.json");
  EXPECT_EQ(e.objectPath, c.path);
  EXPECT_EQ(e.field, c.field);
  EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
  // Lines and columns count from 1, so a value above 0 shows that a position was worked out. The
  // exact positions are covered by the Positions tests further down.
  EXPECT_GT(e.line, 0) << e.format();
  EXPECT_GT(e.column, 0) << e.format();
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each to be
// unique. "wrong kind: number as string" becomes "wrong_kind__number_as_string". Two descriptions
// that differ only in punctuation would give the same name, so a new row needs different words.
INSTANTIATE_TEST_SUITE_P(Cases, ContentBrokenScene, ::testing::ValuesIn(kBrokenScenes), [](const auto& info) {
  std::string name;
  // The cast matters because std::isalnum is undefined for negative values, which a plain char can
  // hold for characters outside ASCII.
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A slip of case or of a letter or two is named with what it most likely means; another name
// is not guessed at.
TEST(ContentErrors, AnUnknownTypeNamesTheOneItMostLikelyMeans) {
  const struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {R"("type": "PanelGroup")", R"("type": "panelgroup")",
       R"(unknown component or script type "panelgroup" (did you mean "PanelGroup"?))"},
      {R"("type": "PanelGroup")", R"("type": "PanelGrop")",
       R"(unknown component or script type "PanelGrop" (did you mean "PanelGroup"?))"},
      {R"("type": "PanelGroup")", R"("type": "Gizmo")", R"(unknown component or script type "Gizmo")"},
      {R"("script": "WiredProbe")", R"("script": "wiredprobes")",
       R"(unknown script type "wiredprobes" (did you mean "WiredProbe"?))"},
  };
  for (const auto& c : cases) {
    const auto errors = errorsOf(checkScene(replaced(kGood, c.from, c.to)));
    ASSERT_EQ(errors.size(), 1u) << c.to;
    // Compared whole, unlike in the table above. That is what makes the "Gizmo" row useful: any
    // suggestion added after the name would fail it. "wiredprobes" is off by case and by one
    // letter at once and must still lead to "WiredProbe".
    EXPECT_EQ(errors[0].message, c.message);
  }
}

TEST(ContentErrors, PositionsPointAtTheOffendingValue) {
  const std::string text =
      "{\n  \"objects\": [\n    {\"name\": \"A\", \"components\": [\n      {\"type\": \"Nope\"}\n"
      "    ]},\n    {\"name\": \"P\", \"components\": [{\"type\": \"PanelGroup\",\n"
      "      \"fields\": {\"alpha\": true}}]}\n  ]\n}\n";
  const auto issues = checkScene(text);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].format(), "scenes/test.json:4:8: error: A: unknown component or script type \"Nope\"");
  EXPECT_EQ(issues[1].format(),
            "scenes/test.json:7:18: error: P: field 'alpha': PanelGroup: wants a number, got a flag (true)");
}

// Positions are worked out only once an issue is found, from each object's place in its list:
// deep in the tree, past a skipped object, after a rejected component, in a binding and in an
// object's own transform, each must still land on its value.
TEST(ContentErrors, PositionsDeepInTheTreeLandOnTheirValue) {
  // The layout of this text is part of the test: adding a space or a line break changes the
  // expected numbers below. The first entry has no key, so its own start counts, column 3 after
  // two spaces. The binding's "method" stands on a line of its own after nine spaces, which gives
  // 10:10.
  const std::string text = R"({"objects": [
  "not an object",
  {"name": "Canvas", "children": [
    {"name": "A", "colour": 1},
    {"name": "B", "components": [
      {"type": "Nope"},
      {"type": "WiredProbe", "fields": {"count": "many"}},
      {"type": "Button", "onClick": [{"target": "Canvas/B", "script": "WiredProbe", "method": "Plain"},
        {"target": "Canvas/B", "script": "WiredProbe",
         "method": "Nope"}]},
      {"type": "Transform",
       "fields": {"position": "up"}}],
     "children": [{"name": "C"},
       {"name": "C"}]}]}]})";
  std::vector<std::string> found;
  // The WiredProbe here has no reference set, so the check also gives warnings; errorsOf() keeps
  // them out of the comparison.
  for (const Issue& i : errorsOf(checkScene(text))) found.push_back(i.format());
  // Comparing the whole vector fixes the number and the order of the errors as well as their text.
  // It also shows that checking goes on after each of them: the string in the object list, the
  // unknown type and the bad count do not hide what comes later.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "scenes/test.json:2:3: error: an object is a JSON object with a \"name\"",
                       "scenes/test.json:4:19: error: Canvas/A: field 'colour': unknown key 'colour'; an "
                       "object has name, shown, layer, components, children",
                       "scenes/test.json:6:8: error: Canvas/B: unknown component or script type \"Nope\"",
                       "scenes/test.json:7:41: error: Canvas/B: field 'count': WiredProbe: wants an "
                       "integer, got a string (\"many\")",
                       "scenes/test.json:10:10: error: Canvas/B: binding 'onClick #2': WiredProbe has no "
                       "bindable method 'Nope' (its methods: Plain, WithClip, WithButton, WithToggle, "
                       "WithObject, WithInt, WithFloat, WithString, WithFlag, WithSprite)",
                       "scenes/test.json:12:19: error: Canvas/B: field 'position': Transform: wants a "
                       "vector [x, y, z], got a string (\"up\")",
                       "scenes/test.json:14:9: error: Canvas/B/C: field 'name': two objects under "
                       "Canvas/B are named \"C\"; paths must be unique",
                   }));
}

TEST(ContentErrors, MalformedJsonNamesLineAndColumn) {
  const auto issues = checkScene("{\"objects\": [\n  {\"name\": \"A\",, }\n]}");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].file, "scenes/test.json");
  EXPECT_EQ(issues[0].line, 2);
  EXPECT_EQ(issues[0].column, 16);
  EXPECT_NE(issues[0].message.find("malformed JSON"), std::string::npos);
}

TEST(ContentErrors, SeveralErrorsComeInFileOrder) {
  std::string text = replaced(kGood, R"("clip": "Intro")", R"("clip": "Outro")");
  text = replaced(text, R"("type": "PanelGroup")", R"("type": "PanelGrup")");
  text = replaced(text, R"("method": "WithClip")", R"("method": "Nope")");
  const auto issues = checkScene(text);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].field, "clip");
  EXPECT_EQ(issues[1].objectPath, "Canvas/ONE");
  EXPECT_EQ(issues[2].field, "onClick #1");
  EXPECT_LT(issues[0].line, issues[1].line);
  EXPECT_LT(issues[1].line, issues[2].line);
}

TEST(ContentErrors, UnsetWiredReferencesAreWarnings) {
  // Covers both ways to leave a reference unset: "panel" and "button" are null, "peer" is not
  // mentioned at all. The warnings come in the order in which WiredProbe declares the fields, not
  // in the order of the text.
  const auto issues = checkScene(R"({"objects": [{"name": "S", "components": [
    {"type": "WiredProbe", "fields": {"panel": null, "clip": "Intro", "target": "S", "button": null}}]}]})");
  std::vector<std::string> fields;
  for (const auto& i : issues) {
    EXPECT_EQ(i.severity, Issue::Severity::Warning) << i.format();
    EXPECT_EQ(i.objectPath, "S");
    EXPECT_GT(i.line, 0);
    fields.push_back(i.field);
  }
  // Every reference field but the two set; lists and plain values are not references.
  EXPECT_EQ(fields, (std::vector<std::string>{"panel", "button", "peer"}));
  EXPECT_NE(issues[0].format().find("warning: S: field 'panel': WiredProbe: PanelGroup reference is not set"),
            std::string::npos)
      << issues[0].format();

  // A scene with only warnings loads.
  LoadedScene s(R"({"objects": [{"name": "S", "components": [{"type": "WiredProbe"}]}]})");
  EXPECT_TRUE(s.started);
}

// What a script needs on its own object is an error when it is missing, named with the object,
// the script and the need; found on the object (or below it, where the need allows) it is fine.
TEST(ContentErrors, WhatAScriptNeedsOnItsObjectIsChecked) {
  struct Case {
    const char* what;
    const char* objects;
    const char* error;  // empty: the scene checks clean
  };
  // The needs differ in reach. FadeInOut accepts a PanelGroup on its own object but not on the
  // parent, while KeyboardScript also accepts a TextLabel on a child, though not on a sibling,
  // even when the field "Initials" points to it. In the first case column 43 is the opening brace
  // of the component that has the need, after the 13 characters that the loop puts in front.
  const Case cases[] = {
      {"a fader alone", R"({"name": "F", "components": [{"type": "FadeInOut"}]})",
       "scenes/test.json:1:43: error: F: FadeInOut needs a PanelGroup on its own object"},
      {"a fader with its group",
       R"({"name": "F", "components": [{"type": "FadeInOut"}, {"type": "PanelGroup"}]})", ""},
      {"a fader whose group is on its parent",
       R"({"name": "P", "components": [{"type": "PanelGroup"}], "children": [
          {"name": "F", "components": [{"type": "FadeInOut"}]}]})",
       "F: FadeInOut needs a PanelGroup on its own object"},
      {"a prop without its mesh", R"({"name": "Chair", "components": [{"type": "Interactable"}]})",
       "Chair: Interactable needs a MeshRenderer on its own object"},
      {"a key whose label is on a child", R"({"name": "K", "components": [{"type": "KeyboardScript",
          "fields": {"Initials": "K/L"}}], "children": [{"name": "L", "components": [{"type": "TextLabel"}]}]})",
       ""},
      {"a key whose label is on a sibling",
       R"({"name": "K", "components": [{"type": "KeyboardScript", "fields": {"Initials": "L"}}]},
          {"name": "L", "components": [{"type": "TextLabel"}]})",
       "K: KeyboardScript needs a TextLabel on its own object or on an object below it"},
  };
  for (const Case& c : cases) {
    const auto errors = errorsOf(checkScene(std::string(R"({"objects": [)") + c.objects + "]}"));
    if (!*c.error) {
      // front() is reached only when the expectation fails, and then the list has at least one
      // element.
      EXPECT_TRUE(errors.empty()) << c.what << ": " << errors.front().format();
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_NE(errors[0].format().find(c.error), std::string::npos) << c.what << ": " << errors[0].format();
  }
}

// What the checker accepts never crashes: every registered script, given only what it needs on its
// own object and nothing wired, lives through its moments, every bindable method called with an
// empty argument, and twenty seconds of frames.
TEST(ContentErrors, EveryScriptWithNothingWiredSurvivesItsMomentsAndMethods) {
  using Json = nlohmann::ordered_json;
  // The scene is built from the type registry, one root object per script and named after it. A
  // newly registered script is therefore covered without a change here, and the later lookup by
  // type name finds its object.
  Json objects = Json::array();
  std::vector<const TypeInfo*> scripts;
  for (const TypeInfo* type : content::bundledTypes().all()) {
    if (!type->isScript) continue;
    scripts.push_back(type);
    Json components = Json::array();
    // The needed components go on the same object, ahead of the script. Without them the check
    // would report an error and the scene would not start.
    for (const ObjectNeed& need : type->needs)
      components.push_back({{"type", content::describe(need.type, probeTypes())}});
    // The one value set: scenes to load that are not in the list, so the scene stays the whole time.
    Json fields = Json::object();
    // The field may hold a build index or a name, depending on the script. The standard list has
    // only indices 0 and 1, named "Start" and "Test", so neither 99 nor "Nowhere" can lead to a
    // scene.
    if (const FieldInfo* f = type->field("sceneToLoad"))
      fields["sceneToLoad"] = f->type.kind == ValueKind::Int ? Json(99) : Json("Nowhere");
    components.push_back({{"type", type->name}, {"fields", fields}});
    objects.push_back({{"name", type->name}, {"components", components}});
  }
  // An indent of 1 spreads the text over many lines, so the line number in a reported error points
  // to one value instead of to one huge line.
  const std::string scene = Json{{"objects", objects}}.dump(1);
  // Only errors count, since unwired references are expected to give warnings. Each error is added
  // as a failure without stopping, so one run shows all the scripts that are affected.
  for (const Issue& issue : errorsOf(checkScene(scene))) ADD_FAILURE() << issue.format();

  ContentDir folder;
  folder.standard(scene);
  auto content = folder.load();
  ASSERT_TRUE(content);
  TestHost t;
  content->install(t.host);
  ASSERT_TRUE(t.host.startScene(1));
  t.frame();
  for (const TypeInfo* type : scripts) {
    for (const MethodInfo& method : type->methods) {
      // A call may destroy objects or change the scene, so each looks its script up afresh.
      SceneObject* o = t.host.find(type->name);
      Component* script = o ? type->find(*o) : nullptr;
      // An earlier call may have removed the object or the script; the rest of its methods are
      // then skipped and this is not a failure.
      if (!script) continue;
      Value empty;
      // The value must hold the alternative that belongs to the kind of the argument. References
      // and clips become typed null pointers, and numbers, flags and strings become zero, false
      // and empty. Float and Double share a case because both travel as a double, just as Int
      // travels as a 64-bit integer.
      switch (method.arg.kind) {
        case ValueKind::Component:
          empty.data = static_cast<Component*>(nullptr);
          break;
        case ValueKind::Object:
          empty.data = static_cast<SceneObject*>(nullptr);
          break;
        case ValueKind::Clip:
          empty.data = ClipRef{nullptr};
          break;
        case ValueKind::Int:
          empty.data = std::int64_t{0};
          break;
        case ValueKind::Float:
        case ValueKind::Double:
          empty.data = 0.0;
          break;
        case ValueKind::Bool:
          empty.data = false;
          break;
        case ValueKind::String:
          empty.data = std::string();
          break;
        case ValueKind::Sprite:
          empty.data = Sprite{};
          break;
        // Methods without an argument, and kinds not listed above, get the value as it was
        // constructed.
        default:
          break;
      }
      SCOPED_TRACE(type->name + "." + method.name);
      method.invoke(*script, empty);
    }
  }
  t.seconds(20);
  // Shows that the frames really ran in the scene under test. Had a script managed to switch
  // scenes, the calls and the twenty seconds would have covered something else.
  EXPECT_EQ(t.host.loader().activeSceneName(), "Test");
}

// A complete scene list and the single error it must cause. Unlike BrokenScene it holds the full
// text instead of a change, since these lists are short.
struct BrokenList {
  const char* what;
  const char* list;
  const char* field;
  const char* message;
};

// Apart from its one fault each row is a valid list, so that only one issue can come of it.
// Indices 0 and 2 leave build index 1 without a scene. In "video/../../secret.mp4" the first ".."
// only returns to the content folder and the second one leaves it, so looking at the start of the
// path would not be enough to notice.
const BrokenList kBrokenLists[] = {
    {"a gap in the build indices",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}, {"index": 2, "name": "B", "file": "a.json"}]})",
     "index", "no scene has build index 1"},
    {"a duplicate build index",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}, {"index": 0, "name": "B", "file": "a.json"}]})",
     "index", "build index 0 is also given to \"A\""},
    {"a missing build index",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}, {"name": "B", "file": "a.json"}]})", "index",
     "scene \"B\" needs a build index"},
    {"a duplicate scene name",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}, {"index": 1, "name": "A", "file": "a.json"}]})",
     "name", "two scenes are named \"A\""},
    {"a scene without a name", R"({"scenes": [{"index": 0, "file": "a.json"}]})", "name",
     "needs a non-empty name"},
    {"an empty scene list", R"({"scenes": []})", "scenes", "at least one scene"},
    {"a scene file outside the folder", R"({"scenes": [{"index": 0, "name": "A", "file": "../a.json"}]})",
     "file", "leaves the content folder"},
    {"an absolute video path",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}], "clips": [{"name": "C", "length": 1,
       "video": "/etc/passwd"}]})",
     "video", "an absolute path"},
    {"a video path that leaves the folder",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}], "clips": [{"name": "C", "length": 1,
       "video": "video/../../secret.mp4"}]})",
     "video", "leaves the content folder"},
    {"a clip without a length",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}], "clips": [{"name": "C"}]})", "length",
     "clip \"C\" needs a length"},
    {"a clip shorter than a frame at 1000 fps",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}], "clips": [{"name": "C", "length": 1e-30}]})",
     "length", "clip \"C\": its length 1e-30 s is less than 0.001 s"},
    {"a clip of no length",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}], "clips": [{"name": "C", "length": 0}]})",
     "length", "clip \"C\": its length 0 s is less than 0.001 s"},
    {"a duplicate clip",
     R"({"scenes": [{"index": 0, "name": "A", "file": "a.json"}], "clips": [{"name": "C", "length": 1},
       {"name": "C", "length": 2}]})",
     "name", "two clips are named \"C\""},
};

class ContentBrokenList : public ::testing::TestWithParam<BrokenList> {};

TEST_P(ContentBrokenList, StopsTheLoadWithFileAndField) {
  const BrokenList& c = GetParam();
  ContentDir folder;
  folder.write("scenes.json", c.list);
  // The scene file that the rows name does exist and is valid, so a missing file cannot be the
  // reason for the issue.
  folder.write("a.json", R"({"objects": []})");
  std::vector<Issue> issues;
  // Calls Content::load() directly, because the fixture's load() would fail the test on the very
  // issue that is wanted here. The result must be null: a broken list gives no content at all, not
  // a partial one.
  EXPECT_FALSE(Content::load(folder.dir, issues, probeTypes()));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].file, "scenes.json");
  EXPECT_EQ(issues[0].field, c.field);
  EXPECT_NE(issues[0].message.find(c.message), std::string::npos) << issues[0].format();
  EXPECT_GT(issues[0].line, 0) << issues[0].format();
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentBrokenList, ::testing::ValuesIn(kBrokenLists), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The two cases are noticed at different stages. Without a folder the load fails and names
// scenes.json, the first file it needs. A list that names a missing scene file still loads, and
// the gap shows up only in the check.
TEST(ContentErrors, AMissingFolderOrSceneFileIsReported) {
  std::vector<Issue> issues;
  EXPECT_FALSE(Content::load("/nonexistent/trainer-content", issues, probeTypes()));
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].file, "scenes.json");
  EXPECT_NE(issues[0].message.find("there is no content folder there"), std::string::npos)
      << issues[0].message;

  ContentDir folder;
  folder.write("scenes.json", R"({"scenes": [{"index": 0, "name": "A", "file": "scenes/a.json"}]})");
  auto content = folder.load();
  ASSERT_TRUE(content);
  const auto found = content->check();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, "scenes/a.json");
  EXPECT_NE(found[0].message.find("cannot read the file of scene \"A\": there is no such file"),
            std::string::npos)
      << found[0].message;
}

TEST(ContentErrors, ASceneThatFailsLeavesTheCurrentSceneRunningAndTheStoreUntouched) {
  // The error comes after a script that would write the store were it created.
  ContentDir folder;
  folder.standard(kGood);
  // The writer becomes the first object of the scene, while the broken binding sits in the last
  // one. Were objects created while the file is still being read, awake() would have written to
  // the store before the error was met.
  const std::string withWriter = replaced(
      kGood, R"({"name": "Controller", "components": [)",
      R"({"name": "Writer", "components": [{"type": "StoreWriter"}]}, {"name": "Controller", "components": [)");
  folder.write("scenes/test.json", replaced(withWriter, R"("clip": "7B 2")", R"("clip": "7B 9")"));
  auto content = folder.load();
  ASSERT_TRUE(content);
  TestHost t;
  content->install(t.host);
  ASSERT_TRUE(t.host.startScene(0));
  t.frame();
  ASSERT_EQ(t.host.loader().activeSceneName(), "Start");

  t.host.loader().loadScene("Test");
  // Gives the requested load several frames to take place, so that the checks below do not pass
  // merely because nothing has been tried yet.
  t.frame(3);
  EXPECT_EQ(t.host.loader().activeSceneName(), "Start");
  EXPECT_NE(t.host.find("Keep"), nullptr);
  EXPECT_EQ(t.host.find("Writer"), nullptr);
  // StoreWriter sets 1 in awake(), so 0 means that it was never created, not just that it was
  // removed again afterwards.
  EXPECT_EQ(t.host.prefs().getInt("StoreWriter.awake"), 0);
  ASSERT_EQ(t.logLines().size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(t.logLines()[0].rfind("scenes/test.json:", 0), 0u) << t.logLines()[0];
  EXPECT_NE(
      t.logLines()[0].find("Canvas/ONE/B: binding 'onClick #1': WiredProbe.WithClip: no clip named \"7B 9\""),
      std::string::npos)
      << t.logLines()[0];
  EXPECT_EQ(t.logLines()[1], "Scene \"Test\" could not be loaded: 1 error in scenes/test.json");

  // The same folder with the scene mended does create the script.
  ContentDir mended;
  mended.standard(withWriter);
  auto good = mended.load();
  TestHost t2;
  good->install(t2.host);
  ASSERT_TRUE(t2.host.startScene(1));
  // The counterpart to the 0 above: it proves that the writer does write when its scene loads,
  // without which the earlier check would show nothing.
  EXPECT_EQ(t2.host.prefs().getInt("StoreWriter.awake"), 1);
}

// The standard folder with no media file named, since check also looks for the media.
void standardWithoutMedia(const ContentDir& folder, const std::string& scene) {
  folder.standard(scene);
  // The search text includes the comma before the key, so the clip's entry stays valid JSON and
  // keeps its length. It has to match what standard() writes to the letter; if it does not,
  // replaced() fails the test.
  folder.write("scenes.json", replaced(folder.read("scenes.json"), R"(, "video": "video/intro.mp4")", ""));
}

// Sets out the exit codes: 2 when there is an error or no scene list to read, 0 when there is
// nothing to report or only warnings.
TEST(ContentCommands, CheckPrintsIssuesAndExitsTwoOnErrors) {
  ContentDir folder;
  standardWithoutMedia(folder, replaced(kGood, R"("clip": "Intro")", R"("clip": "Outro")"));
  std::ostringstream out;
  EXPECT_EQ(content::runCheck(folder.dir, out, FfprobeMediaProbe(), probeTypes()), 2);
  EXPECT_NE(out.str().find("scenes/test.json:"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(": error: Controller: field 'clip': WiredProbe: no clip named \"Outro\"\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("1 error, 0 warnings"), std::string::npos) << out.str();

  ContentDir clean;
  standardWithoutMedia(clean, kGood);
  std::ostringstream ok;
  EXPECT_EQ(content::runCheck(clean.dir, ok, FfprobeMediaProbe(), probeTypes()), 0);
  // Compared whole, so a folder without issues must print the summary line and nothing else.
  EXPECT_EQ(ok.str(), clean.dir + ": 0 errors, 0 warnings\n");

  // Warnings alone pass.
  ContentDir warned;
  standardWithoutMedia(warned, R"({"objects": [{"name": "S", "components": [{"type": "WiredProbe"}]}]})");
  std::ostringstream w;
  EXPECT_EQ(content::runCheck(warned.dir, w, FfprobeMediaProbe(), probeTypes()), 0);
  // The five are the single references of WiredProbe: target, panel, button, peer and clip. A new
  // reference field in the probe changes this number.
  EXPECT_NE(w.str().find("0 errors, 5 warnings"), std::string::npos) << w.str();

  // The folder exists but has no scenes.json, so the command must turn a failed load into exit
  // code 2 as well.
  ContentDir empty;
  std::ostringstream none;
  EXPECT_EQ(content::runCheck(empty.dir, none, FfprobeMediaProbe(), probeTypes()), 2);
}

TEST(ContentCommands, InspectShowsTreeStateAndBindings) {
  ContentDir folder;
  // The replacement closes the PanelGroup early and opens a TextLabel after it. It leaves off the
  // last brace, because the one that closed the PanelGroup in kGood now closes the TextLabel.
  folder.standard(replaced(kGood, R"("fields": {"alpha": 1})",
                           R"("fields": {"alpha": 0.5, "interactable": false}},
                              {"type": "TextLabel", "fields": {"text": "Question 1"})"));
  auto content = folder.load();
  ASSERT_TRUE(content);
  TestHost t;
  std::ostringstream out, err;
  ASSERT_EQ(content::runInspect(t.host, *content, "Test", false, out, err), 0) << err.str();
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("scene \"Test\" (build index 1)\n", 0), 0u) << text;
  EXPECT_NE(text.find("Canvas/ONE  shown\n    PanelGroup alpha=0.5 interactable=false blocksRaycasts=true\n"
                      "    TextLabel text=\"Question 1\"\n"),
            std::string::npos)
      << text;
  // A UI element's place in the world: the canvas, 1000 by 600 units of a millimetre, at the origin.
  EXPECT_NE(text.find("Canvas/ONE/B  shown\n    Button interactable=true clickable=false\n"
                      "        onClick -> Controller: WiredProbe.WithClip(clip \"7B 2\")\n"
                      "    rect 1.000 x 0.600 m at (0.000, 0.000, 0.000), right (1.000, 0.000, 0.000), up "
                      "(0.000, 1.000, 0.000)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Controller  shown\n    WiredProbe\n    rect"), std::string::npos)
      << "not a UI element";

  std::ostringstream json;
  TestHost t2;
  // The scene is chosen by its build index this time, given as text, and the flag asks for JSON. A
  // second host keeps this run apart from the scene that the first one already holds.
  ASSERT_EQ(content::runInspect(t2.host, *content, "1", true, json, err), 0);
  const auto doc = nlohmann::json::parse(json.str());
  EXPECT_EQ(doc["scene"]["name"], "Test");
  // The expectations in the loop run only for a matching object. Without this flag the test would
  // pass even if the button were absent from the output.
  bool found = false;
  for (const auto& o : doc["objects"])
    if (o["path"] == "Canvas/ONE/B") {
      const auto& b = o["components"][0]["bindings"][0];
      EXPECT_EQ(b["target"], "Controller");
      EXPECT_EQ(b["script"], "WiredProbe");
      EXPECT_EQ(b["method"], "WithClip");
      EXPECT_EQ(b["argument"]["clip"], "7B 2");
      EXPECT_EQ(o["rect"]["size"], nlohmann::json::array({1.0, 0.6}));
      EXPECT_EQ(o["rect"]["up"], nlohmann::json::array({0, 1, 0}));
      found = true;
    }
  EXPECT_TRUE(found) << json.str();

  std::ostringstream none;
  // An unknown name, an index that is not in the list, and a number too large for a 32-bit
  // integer. The last one must be refused like the others and not wrap round to some valid index.
  for (const char* unknown : {"Nowhere", "7", "99999999999"})
    EXPECT_EQ(content::runInspect(t2.host, *content, unknown, false, none, err), 2) << unknown;
}

// The error goes to the error stream and the normal output stays empty, so whoever reads that
// output never gets part of a tree.
TEST(ContentCommands, InspectRefusesABrokenScene) {
  ContentDir folder;
  folder.standard(replaced(kGood, R"("clip": "Intro")", R"("clip": "Outro")"));
  auto content = folder.load();
  TestHost t;
  std::ostringstream out, err;
  EXPECT_EQ(content::runInspect(t.host, *content, "Test", false, out, err), 2);
  EXPECT_NE(err.str().find("no clip named \"Outro\""), std::string::npos) << err.str();
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace trainer::testing

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "ContentFixture.h"
#include "content/BundledTypes.h"
#include "content/Content.h"
#include "platform/Host.h"
#include "platform/PlatformTypes.h"
#include "platform/TypeRegistry.h"
#include "records/ItemScoreBase.h"

namespace trainer::testing {
namespace {

void collectWanted(const ValueType& type, std::set<std::type_index>& out) {
  if (type.kind == ValueKind::Component) out.insert(type.target);
  if (type.element) collectWanted(*type.element, out);
}

// The registry answers what fits where from the bases the registrations declare, with no
// instance; an instance of each type asks the language, and the two must agree for every class
// a field, an argument or a need asks for.
TEST(ContentTypes, DeclaredBasesAgreeWithTheLanguage) {
  const TypeRegistry& types = probeTypes();
  // Classes asked for that are no registered type: how the language tests them.
  const std::map<std::type_index, std::function<bool(const Component&)>> unregistered = {
      {typeid(Selectable), [](const Component& c) { return kindIs<Selectable>(c); }},
      {typeid(ItemScoreBase), [](const Component& c) { return kindIs<ItemScoreBase>(c); }},
      {typeid(Script), [](const Component& c) { return kindIs<Script>(c); }},
  };
  std::set<std::type_index> wanted;
  for (const TypeInfo* t : types.all()) {
    wanted.insert(t->type);
    for (const FieldInfo& f : t->fields) collectWanted(f.type, wanted);
    for (const MethodInfo& m : t->methods) collectWanted(m.arg, wanted);
    for (const ObjectNeed& n : t->needs) collectWanted(n.type, wanted);
  }
  wanted.insert(typeid(Selectable));
  wanted.insert(typeid(ItemScoreBase));
  wanted.insert(typeid(Script));

  Host host;
  for (const TypeInfo* actual : types.all()) {
    SceneObject& o = host.createObject(actual->name);
    o.setActive(false);  // no script moment runs
    const Component& made = actual->type == typeid(Transform) ? o.transform() : actual->create(o);
    for (const std::type_index& w : wanted) {
      ValueType want;
      want.kind = ValueKind::Component;
      want.target = w;
      bool truth = false;
      if (const TypeInfo* info = types.find(w)) {
        // Its first component of that class: the one made, unless the made one is not one.
        truth = info->find(o) == &made;
      } else {
        const auto test = unregistered.find(w);
        ASSERT_NE(test, unregistered.end()) << "a field asks for an unregistered class; add its test here";
        truth = test->second(made);
      }
      EXPECT_EQ(types.fits(want, *actual), truth) << actual->name << " as " << types.nameOf(want);
    }
  }
}

// A type described in its source but left out of its folder's list would be unknown to content.
TEST(ContentTypes, EveryDescribedTypeIsInTheBundledList) {
  const std::regex described(R"(TRAINER_REGISTER\((\w+)\))");
  int seen = 0;
  for (const char* folder : {"platform", "flow", "scenario", "answers", "records"})
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TRAINER_SOURCE_DIR) / "src" / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      for (auto it = std::sregex_iterator(text.begin(), text.end(), described); it != std::sregex_iterator();
           ++it) {
        const std::string name = (*it)[1];
        if (name == "Type") continue;  // the macro's own definition
        ++seen;
        EXPECT_NE(content::bundledTypes().find(name), nullptr)
            << name << " (" << entry.path().filename().string() << ")";
      }
    }
  EXPECT_EQ(static_cast<std::size_t>(seen), content::bundledTypes().all().size());
}

// The loader knows only the types it is handed.
TEST(ContentTypes, TheLoaderWiresWithTheRegistryItIsGiven) {
  TypeRegistry platformOnly;
  registerPlatformTypes(platformOnly);
  ContentDir folder;
  folder.standard(R"({"objects": [{"name": "Rig", "components": [{"type": "PlayerEvents"}]},
                                  {"name": "Probe", "components": [{"type": "WiredProbe"}]}]})");
  std::vector<content::Issue> issues;
  auto bundled = content::Content::load(folder.dir, issues, content::bundledTypes());
  ASSERT_TRUE(bundled);
  auto issuesOf = [](const content::Content& c) {
    std::vector<std::string> out;
    for (const content::Issue& i : c.check())
      if (i.severity == content::Issue::Severity::Error) out.push_back(i.message);
    return out;
  };
  EXPECT_EQ(issuesOf(*bundled), std::vector<std::string>{"unknown component or script type \"WiredProbe\""});
  auto bare = content::Content::load(folder.dir, issues, platformOnly);
  ASSERT_TRUE(bare);
  EXPECT_EQ(issuesOf(*bare), (std::vector<std::string>{"unknown component or script type \"PlayerEvents\"",
                                                       "unknown component or script type \"WiredProbe\""}));
  auto probed = content::Content::load(folder.dir, issues, probeTypes());
  ASSERT_TRUE(probed);
  EXPECT_EQ(issuesOf(*probed), std::vector<std::string>{});
}

}  // namespace
}  // namespace trainer::testing

/*
 * Builds one object carrying a button, a mesh renderer and two scripts, and asks kindIs about each
 * of them and the transform, comparing every answer with a table written out by hand. The whole
 * table is walked twice, so first answers and repeated ones must both match. After that come the
 * exact-class test and the lookups by base class, on the same object and in the order its
 * components were added.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/Renderer.h"
#include "platform/Selectable.h"
#include "platform/Toggle.h"

namespace trainer {
namespace {

class BaseScript : public Script {};
class DerivedScript : public BaseScript {};
class OtherScript : public Script {};

// Asked in every order: the answers a test keeps for a class must not leak into another class's.
TEST(ComponentKind, TestsAgreeWithTheClassTree) {
  Host host;
  SceneObject& o = host.createObject("o");
  Component& button = o.addComponent<Button>();
  Component& mesh = o.addComponent<MeshRenderer>();
  Component& derived = o.addComponent<DerivedScript>();
  // A component that joins its object without its class being named at the call.
  Component& other = o.addComponent(std::make_unique<OtherScript>());

  struct Case {
    const Component* c;
    bool button, selectable, toggle, renderer, mesh, script, base, derived;
  };
  const Case cases[] = {
      {&button, true, true, false, false, false, false, false, false},
      {&mesh, false, false, false, true, true, false, false, false},
      {&derived, false, false, false, false, false, true, true, true},
      {&other, false, false, false, false, false, true, false, false},
      {&o.transform(), false, false, false, false, false, false, false, false},
  };
  for (int round = 0; round < 2; ++round)  // the second round reads the kept answers
    for (const Case& k : cases) {
      const Component& c = *k.c;
      EXPECT_EQ(kindIs<Button>(c), k.button);
      EXPECT_EQ(kindIs<Selectable>(c), k.selectable);
      EXPECT_EQ(kindIs<Toggle>(c), k.toggle);
      EXPECT_EQ(kindIs<Renderer>(c), k.renderer);
      EXPECT_EQ(kindIs<MeshRenderer>(c), k.mesh);
      EXPECT_EQ(kindIs<Script>(c), k.script);
      EXPECT_EQ(kindIs<BaseScript>(c), k.base);
      EXPECT_EQ(kindIs<DerivedScript>(c), k.derived);
      EXPECT_TRUE(kindIs<Component>(c));
    }
  // A second match for Renderer, added after the mesh. The lookup below must still return the
  // mesh, so getComponent gives the earliest component that fits.
  Component& plain = o.addComponent<Renderer>();
  EXPECT_TRUE(kindIsExactly<Renderer>(plain));
  EXPECT_FALSE(kindIsExactly<Renderer>(mesh));
  EXPECT_FALSE(kindIsExactly<BaseScript>(derived));
  EXPECT_TRUE(kindIsExactly<OtherScript>(other));
  EXPECT_EQ(o.getComponent<Selectable>(), &button);
  EXPECT_EQ(o.getComponent<Renderer>(), &mesh);
  EXPECT_EQ(o.getComponent<BaseScript>(), &derived);
  // DerivedScript counts through BaseScript and OtherScript directly, which makes two; the button,
  // the renderers and the transform are no scripts.
  EXPECT_EQ(o.getComponents<Script>().size(), 2u);
}

}  // namespace
}  // namespace trainer

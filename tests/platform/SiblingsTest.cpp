#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

// Many siblings under one parent, or many roots: the objects' order and lookup by name checked
// against a plain list of names through a long run of removals, additions, renames and moves.
TEST(Siblings, OrderAndLookupHoldThroughManyChanges) {
  for (const bool atRoot : {false, true}) {
    SCOPED_TRACE(atRoot ? "roots" : "children");
    TestHost t;
    SceneObject* parent = nullptr;
    std::vector<std::string> model;
    int nextName = 0;
    auto create = [&] {
      const std::string name = "o" + std::to_string(nextName++);
      if (parent)
        parent->createChild(name);
      else
        t.host.createObject(name);
      model.push_back(name);
    };
    auto path = [&](const std::string& name) { return parent ? "parent/" + name : name; };
    t.scene([&](Host& h) {
      if (!atRoot) parent = &h.createObject("parent");
      for (int i = 0; i < 300; ++i) create();
    });
    std::vector<SceneObject*> kept;  // moved out to the roots
    auto listed = [&] {
      std::vector<std::string> names;
      if (parent) {
        for (SceneObject* c : parent->children()) names.push_back(c->name());
      } else {
        for (SceneObject* r : t.host.roots())
          if (std::find(kept.begin(), kept.end(), r) == kept.end()) names.push_back(r->name());
      }
      return names;
    };

    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
      const std::size_t at = random() % model.size();
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          t.host.destroy(*t.host.find(path(model[at])));
          model.erase(model.begin() + static_cast<long>(at));
          break;
        case 3:
        case 4:
          create();
          break;
        case 5: {
          const std::string name = "r" + std::to_string(nextName++);
          t.host.find(path(model[at]))->setName(name);
          model[at] = name;
          break;
        }
        case 6:
          if (parent) {
            SceneObject* moving = t.host.find(path(model[at]));
            t.host.keepAcrossScenes(*moving);
            kept.push_back(moving);
            EXPECT_EQ(t.host.find(model[at]), moving);
            model.erase(model.begin() + static_cast<long>(at));
          }
          break;
        default:
          t.frame();
          break;
      }
      if (model.size() < 40) create();
      const std::string& probe = model[random() % model.size()];
      ASSERT_NE(t.host.find(path(probe)), nullptr) << probe << " at step " << step;
      EXPECT_EQ(t.host.find(path(probe))->name(), probe);
      EXPECT_EQ(t.host.find(path("o" + std::to_string(nextName))), nullptr);
      if (step % 250 == 0) {
        ASSERT_EQ(listed(), model) << "at step " << step;
      }
    }
    EXPECT_EQ(listed(), model);
    if (parent) {
      ASSERT_EQ(parent->childCount(), model.size());
      for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(parent->child(i)->name(), model[i]);
    }
    // Every name that went is gone for good.
    for (int i = 0; i < nextName; ++i)
      for (const char* prefix : {"o", "r"}) {
        const std::string name = prefix + std::to_string(i);
        if (std::find(model.begin(), model.end(), name) == model.end()) {
          EXPECT_EQ(t.host.find(path(name)), nullptr) << name;
        }
      }
  }
}

TEST(Siblings, TheFirstOfSameNamedSiblingsIsFoundUntilItGoes) {
  TestHost t;
  SceneObject* parent = nullptr;
  t.scene([&](Host& h) {
    parent = &h.createObject("p");
    for (int i = 0; i < 60; ++i) parent->createChild(i == 10 || i == 40 ? "twin" : "c" + std::to_string(i));
  });
  SceneObject* first = parent->child(10);
  SceneObject* second = parent->child(40);
  EXPECT_EQ(t.host.find("p/twin"), first);
  t.host.destroy(*first);
  EXPECT_EQ(t.host.find("p/twin"), second);
  // A later sibling renamed to the same name as an earlier one does not hide the earlier one.
  parent->child(50)->setName("twin");
  EXPECT_EQ(t.host.find("p/twin"), second);
  parent->child(5)->setName("twin");
  EXPECT_EQ(t.host.find("p/twin"), parent->child(5));
  second->setName("single");
  EXPECT_EQ(t.host.find("p/single"), second);
  EXPECT_EQ(t.host.find("p/twin"), parent->child(5));
}

TEST(Siblings, AWalkOverChildrenThatDestroysThemVisitsEachOnce) {
  TestHost t;
  SceneObject* parent = nullptr;
  t.scene([&](Host& h) {
    parent = &h.createObject("p");
    for (int i = 0; i < 100; ++i) parent->createChild("c" + std::to_string(i));
  });
  std::vector<std::string> visited;
  parent->forEachChild([&](SceneObject& c) {
    visited.push_back(c.name());
    t.host.destroy(c);  // past half of them gone, the list would close its gaps if it could
  });
  ASSERT_EQ(visited.size(), 100u);
  EXPECT_EQ(visited.back(), "c99");
  EXPECT_EQ(parent->childCount(), 0u);
  parent->createChild("after");
  EXPECT_EQ(parent->child(0)->name(), "after");
  EXPECT_EQ(t.host.find("p/after"), parent->child(0));
}

}  // namespace
}  // namespace trainer

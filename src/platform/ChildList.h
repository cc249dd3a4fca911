#pragma once
// The children of a scene object, or the roots of a scene: kept in order, and cheap to find by
// name and to remove one by one however many siblings there are.
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace trainer {

class SceneObject;

class ChildList {
 public:
  ChildList();
  ~ChildList();
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // Appends `object`.
  SceneObject& add(std::unique_ptr<SceneObject> object);
  // Takes `object`, which must be in this list, out of it; the others keep their order.
  std::unique_ptr<SceneObject> take(SceneObject& object);
  // Takes every object out, in order.
  std::vector<std::unique_ptr<SceneObject>> takeAll();

  // The first living object named `name`, in order.
  SceneObject* find(std::string_view name) const;
  // The object at `index` in order.
  SceneObject* at(std::size_t index) const;

  // Brackets a rename of one of its objects, which keeps the lookup by name right.
  void beforeRename(SceneObject& object);
  void afterRename(SceneObject& object);

  // Calls `visit` on each object in order; one added meanwhile is visited too. A `visit` that
  // returns false ends the walk, and then so does this, with false.
  template <class F>
  bool forEach(F&& visit) const {
    const Walk walk(*this);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      SceneObject* o = slots_[i].get();
      if (!o) continue;
      if constexpr (std::is_same_v<std::invoke_result_t<F&, SceneObject&>, bool>) {
        if (!visit(*o)) return false;
      } else {
        visit(*o);
      }
    }
    return true;
  }

 private:
  // While a walk is under way the slots do not move, so closing the gaps waits for its end.
  struct Walk {
    explicit Walk(const ChildList& list) : list_(list) { ++list_.walks_; }
    ~Walk() { --list_.walks_; }
    const ChildList& list_;
  };
  void closeGaps() const;
  void index(SceneObject& object) const;
  void unindex(SceneObject& object) const;

  // Taken objects leave an empty slot behind, so removal needs no shifting; the gaps are closed
  // once they are as many as the objects, which keeps a removal constant time on average.
  mutable std::vector<std::unique_ptr<SceneObject>> slots_;
  std::size_t live_ = 0;
  mutable std::size_t gaps_ = 0;
  mutable int walks_ = 0;
  // Built on the first lookup in a list long enough to need it, then kept up to date.
  mutable std::unique_ptr<std::unordered_map<std::string_view, SceneObject*>> byName_;
  mutable bool sharedNames_ = false;  // two objects have had one name: a removal must look again
};

}  // namespace trainer

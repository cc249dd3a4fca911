/*
 * Owns child objects in the order they were added, each knowing its place through slot_. Taking
 * one out leaves an empty slot, so the other places hold until closeGaps() packs the list, which
 * its callers put off while walks_ is above zero. Lookups by name walk the slots, or use byName_
 * once find() has built it; from then on adding, taking and renaming must keep that table in step.
 */
#include "platform/ChildList.h"

#include "platform/SceneObject.h"

namespace trainer {

namespace {
// Below this many, a lookup by name walks the list: it is as quick, and needs no table.
constexpr std::size_t kIndexFrom = 32;
constexpr std::size_t kFewestGapsToClose = 32;
}  // namespace

ChildList::ChildList() = default;
ChildList::~ChildList() = default;

SceneObject& ChildList::add(std::unique_ptr<SceneObject> object) {
  SceneObject& ref = *object;
  ref.slot_ = slots_.size();
  slots_.push_back(std::move(object));
  ++live_;
  if (byName_) index(ref);
  return ref;
}

std::unique_ptr<SceneObject> ChildList::take(SceneObject& object) {
  if (object.slot_ >= slots_.size() || slots_[object.slot_].get() != &object) return nullptr;
  std::unique_ptr<SceneObject> out = std::move(slots_[object.slot_]);
  object.slot_ = SceneObject::kNoSlot;
  --live_;
  ++gaps_;
  if (byName_) unindex(object);
  // Packing waits until the gaps are as many as the live children: 40 live and 32 gaps stay, 32
  // and 32 are closed.
  if (gaps_ >= kFewestGapsToClose && gaps_ >= live_ && walks_ == 0) closeGaps();
  return out;
}

std::vector<std::unique_ptr<SceneObject>> ChildList::takeAll() {
  std::vector<std::unique_ptr<SceneObject>> out;
  out.reserve(live_);
  for (auto& slot : slots_)
    if (slot) {
      slot->slot_ = SceneObject::kNoSlot;
      out.push_back(std::move(slot));
    }
  slots_.clear();
  live_ = 0;
  gaps_ = 0;
  byName_.reset();
  sharedNames_ = false;
  return out;
}

void ChildList::closeGaps() const {
  std::size_t next = 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    if (i != next) slots_[next] = std::move(slots_[i]);
    slots_[next]->slot_ = next;
    ++next;
  }
  slots_.resize(next);
  gaps_ = 0;
}

SceneObject* ChildList::find(std::string_view name) const {
  if (!byName_ && live_ >= kIndexFrom) {
    byName_ = std::make_unique<std::unordered_map<std::string_view, SceneObject*>>();
    byName_->reserve(live_);
    for (const auto& slot : slots_)
      if (slot) index(*slot);
  }
  if (byName_) {
    const auto it = byName_->find(name);
    return it != byName_->end() && it->second->isAlive() ? it->second : nullptr;
  }
  for (const auto& slot : slots_)
    if (slot && slot->name() == name && slot->isAlive()) return slot.get();
  return nullptr;
}

SceneObject* ChildList::at(std::size_t index) const {
  if (gaps_ > 0 && walks_ == 0) closeGaps();
  if (gaps_ == 0) return slots_[index].get();
  // Reached only while a walk keeps the gaps open. Empty slots are not counted, so index 1 of {a,
  // empty, b} is b.
  for (const auto& slot : slots_)
    if (slot && index-- == 0) return slot.get();
  return nullptr;
}

// Must run while the old name is still in place, as the table's key is a view of it.
void ChildList::beforeRename(SceneObject& object) {
  if (byName_) unindex(object);
}

void ChildList::afterRename(SceneObject& object) {
  if (byName_) index(object);
}

void ChildList::index(SceneObject& object) const {
  // Keyed by a view of the object's own name, so an entry is re-keyed when its object changes.
  const auto it = byName_->find(object.name());
  if (it == byName_->end()) {
    byName_->emplace(object.name(), &object);
    return;
  }
  sharedNames_ = true;
  // The earliest slot wins, as in a walk. The entry is replaced whole so that its key views the
  // name of the object it points to.
  if (object.slot_ < it->second->slot_) {
    byName_->erase(it);
    byName_->emplace(object.name(), &object);
  }
}

void ChildList::unindex(SceneObject& object) const {
  const auto it = byName_->find(object.name());
  if (it == byName_->end() || it->second != &object) return;
  byName_->erase(it);
  // Unless names have been shared, no other child can take over the entry and the walk is spared.
  if (!sharedNames_) return;
  for (const auto& slot : slots_)
    if (slot && slot.get() != &object && slot->name() == object.name()) {
      byName_->emplace(slot->name(), slot.get());
      return;
    }
}

}  // namespace trainer

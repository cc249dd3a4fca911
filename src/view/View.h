#pragma once
// Fills the view records (ViewFormat.h) from a host's scene: one record per drawable component, in
// scene order. Once the scene's drawables stand still, a fill allocates nothing; strings are copied
// only when they change.
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FrameTable.h"
#include "platform/Handle.h"
#include "platform/HugePages.h"
#include "platform/UiGeometry.h"
#include "view/ViewFormat.h"

namespace trainer {
class Component;
class Host;
class SceneObject;
}  // namespace trainer

namespace trainer::web {

class View {
 public:
  // Up to this many records a fill writes each whole: they stay in the cache from fill to fill,
  // and writing is cheaper than comparing. From it on, a record that did not change is left
  // untouched, so it is neither fetched nor written back.
  static constexpr std::size_t kKeepRecordsFrom = 2048;

  explicit View(std::size_t keepRecordsFrom = kKeepRecordsFrom);

  void fill(Host& host);

  // The header; its pointers lead to the records and the string table.
  const std::uint32_t* header() const { return header_.data(); }
  std::size_t recordCount() const { return drawables_.size(); }
  const std::uint32_t* record(std::size_t i) const { return records_.data() + i * Record::words; }
  float recordFloat(std::size_t i, std::uint32_t word) const;
  std::string_view string(std::uint32_t id) const { return strings_[id].text; }
  std::uint32_t stringRevision(std::uint32_t id) const { return strings_[id].revision; }
  // The live component behind the record with id `id`, if any.
  Component* componentWithId(std::uint32_t id) const;
  // The id of the record of `component`, 0 for none.
  std::uint32_t recordIdOf(const Component* component) const;
  // Times the drawables were collected afresh; stays put while the scene's drawables do.
  std::uint64_t rebuilds() const { return rebuilds_; }
  // Times a string took new bytes (the only other time a fill may allocate).
  std::uint64_t stringChanges() const { return stringChanges_; }

 public:
  template <bool Keep>
  struct Fill;

 private:
  // A drawable component as the host's frame table lists it.
  struct Seen {
    Component* component;
    DrawKind kind;
    std::uint32_t entry;  // of its object in the frame table
  };
  // What a fill reads of a record's drawable besides its component and entry, in 32 bytes: one
  // array walked in record order.
  struct Drawable {
    Component* component;
    std::uint32_t entry;
    std::uint32_t strings;  // the first of its kind's string fields' ids; the rest follow
    std::uint32_t varying;  // where in varying_ its record's last flags, alpha and payload are
    DrawKind kind;
    // Of its UI element, while the geometry's version stands: its canvas's metres per unit,
    // whether it lies on a canvas (has a rectangle) and the canvas turns with the head.
    float metresPerUnit;
    bool onCanvas;
    bool followsHead;
  };
  struct StringSlot {
    std::string text;
    std::uint32_t revision = 0;
  };
  void collect(const FrameTable& table);
  void findElements(Host& host);
  bool sameDrawables() const;
  void rebuild();
  template <bool Keep>
  void fillRecords(const FrameTable& table, bool rectsMoved);
  template <bool Keep>
  void fillRecord(std::size_t i, const FrameTable& table, bool rectsMoved);
  void fillHeader(Host& host);
  std::uint32_t newString();
  // Pointer and size apart: a string_view argument goes through memory in WebAssembly, and its
  // copy stalls on the two halves just written.
  void setString(std::uint32_t id, const char* text, std::size_t size);
  void setString(std::uint32_t id, std::string_view text) { setString(id, text.data(), text.size()); }
  std::uint32_t recordIdOn(const SceneObject* object) const;

  std::size_t keepRecordsFrom_;
  bool keepRecords_ = false;
  std::vector<std::uint32_t> header_;
  std::vector<std::uint32_t> records_;
  // Each record's flags, alpha and payload as last written, packed in record order, while records
  // are kept.
  std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> varying_;
  std::vector<std::uint32_t> stringTable_;
  std::vector<StringSlot, HugePageAllocator<StringSlot>> strings_;
  // Ids whose bytes changed since the string table was last written.
  std::vector<std::uint32_t> changedStrings_;
  bool allStringsChanged_ = true;
  // What the last collect found; the records' drawables are remade from it when it differs.
  std::vector<Seen> seen_;
  std::vector<Drawable, HugePageAllocator<Drawable>> drawables_;
  // Beside each drawable: its record's id, and its UI element (null off every canvas).
  std::vector<std::uint32_t> ids_;
  std::vector<const UiGeometry::Element*> elements_;
  // The components of drawables_, to tell after a change of the tree which of them still live.
  std::vector<Ref<Component>> kept_;
  // The versions of the frame table and the UI geometry that drawables_ was taken from, and the
  // frame table's refresh count at the last fill: what moved since is written again.
  std::uint64_t tableVersion_ = 0;
  std::uint64_t geometryVersion_ = 0;
  std::uint32_t lastRefresh_ = 0;
  // Every record is written whole at the next fill (after a rebuild, or a new frame table list).
  bool rewriteAll_ = true;
  // The hovered control of the last fill and its record id.
  const Component* hovered_ = nullptr;
  std::uint32_t hoveredId_ = 0;
  // The mesh drawable on each object, for the video records' surfaces.
  std::unordered_map<const SceneObject*, std::uint32_t> meshOn_;
  std::uint32_t nextId_ = 1;
  std::uint32_t nextRevision_ = 1;
  std::uint32_t sceneName_ = 0;
  std::uint32_t sceneRevision_ = 0;
  std::string lastScene_;
  std::optional<glm::vec3> viewpoint_;  // the first sphere's centre this fill
  std::uint64_t rebuilds_ = 0;
  std::uint64_t stringChanges_ = 0;
};

}  // namespace trainer::web

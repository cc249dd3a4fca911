#include "view/View.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "platform/Collider.h"
#include "platform/Host.h"
#include "platform/ImagePanel.h"
#include "platform/LineRenderer.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/ParticleEffect.h"
#include "platform/Renderer.h"
#include "platform/SceneObject.h"
#include "platform/Selectable.h"
#include "platform/SoundSource.h"
#include "platform/SpriteRenderer.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "platform/UiInput.h"

namespace trainer::web {

namespace {

template <class... Types>
bool isExactlyOneOf(const Component& c) {
  return (kindIsExactly<Types>(c) || ...);
}

// The kind table's component types, matched exactly: a script deriving from a platform component
// is not drawn as one.
bool drawKindOf(const Component& c, DrawKind& kind) {
#define TRAINER_KIND_TEST(name, value, room, Struct, LIST, ...) \
  if (isExactlyOneOf<__VA_ARGS__>(c)) {                         \
    kind = DrawKind::name;                                      \
    return true;                                                \
  }
  TRAINER_VIEW_KIND_TABLE(TRAINER_KIND_TEST)
#undef TRAINER_KIND_TEST
  return false;
}

bool isUiKind(DrawKind kind) {
  switch (kind) {
#define TRAINER_KIND_ROOM(name, value, room, ...) \
  case DrawKind::name:                            \
    return TRAINER_ROOM_##room;
#define TRAINER_ROOM_ui true
#define TRAINER_ROOM_world false
    TRAINER_VIEW_KIND_TABLE(TRAINER_KIND_ROOM)
#undef TRAINER_ROOM_world
#undef TRAINER_ROOM_ui
#undef TRAINER_KIND_ROOM
  }
  return false;
}

// Payload words a record of the kind fills.
std::uint32_t payloadWordsOf(DrawKind kind) {
  switch (kind) {
#define TRAINER_KIND_PAYLOAD(name, value, room, Struct, ...) \
  case DrawKind::name:                                       \
    return static_cast<std::uint32_t>(Struct::payloadEnd_) - static_cast<std::uint32_t>(Record::payload);
    TRAINER_VIEW_KIND_TABLE(TRAINER_KIND_PAYLOAD)
#undef TRAINER_KIND_PAYLOAD
  }
  return 0;
}

// String ids each record of the kind holds.
std::uint32_t stringsOf(DrawKind kind) {
  switch (kind) {
#define TRAINER_KIND_STRINGS(name, value, room, Struct, ...) \
  case DrawKind::name:                                       \
    return Struct::strings;
    TRAINER_VIEW_KIND_TABLE(TRAINER_KIND_STRINGS)
#undef TRAINER_KIND_STRINGS
  }
  return 0;
}

// Every string of every record is compared each frame; the browser build's C library compares a
// byte at a time, this eight.
bool sameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (word(p + i) != word(q + i)) return false;
  // The last eight bytes, overlapping the loop's last word when n is not a multiple of eight.
  return word(p + n - 8) == word(q + n - 8);
}

std::uint32_t bits(float v) {
  std::uint32_t out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

class Writer {
 public:
  explicit Writer(std::uint32_t* words) : w_(words) {}
  void u32(std::uint32_t at, std::uint32_t v) { w_[at] = v; }
  void f32(std::uint32_t at, float v) { w_[at] = bits(v); }
  void vec3(std::uint32_t at, const glm::vec3& v) {
    for (int i = 0; i < 3; ++i) f32(at + i, v[i]);
  }
  void color(std::uint32_t at, const Color& c) {
    f32(at, c.r);
    f32(at + 1, c.g);
    f32(at + 2, c.b);
    f32(at + 3, c.a);
  }
  void matrix(std::uint32_t at, const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) f32(at + c * 4 + r, m[c][r]);
  }

 private:
  std::uint32_t* w_;
};

// Writes a record's words. Keeping, it writes the payload, flags and alpha only where they differ
// from what the record last got, kept packed beside the walk (`last`: flags, alpha, then the
// payload). Its matrix is written whenever asked (only when its pose or rectangle moved).
template <bool Keep>
class RecordWriter {
 public:
  RecordWriter(std::uint32_t* record, std::uint32_t* last) : record_(record), last_(last) {}
  void u32(std::uint32_t at, std::uint32_t v) { put(at - Record::payload + 2, at, v); }
  void f32(std::uint32_t at, float v) { u32(at, bits(v)); }
  void vec3(std::uint32_t at, const glm::vec3& v) {
    for (int i = 0; i < 3; ++i) f32(at + i, v[i]);
  }
  void color(std::uint32_t at, const Color& c) {
    f32(at, c.r);
    f32(at + 1, c.g);
    f32(at + 2, c.b);
    f32(at + 3, c.a);
  }
  void matrix(std::uint32_t at, const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) record_[at + c * 4 + r] = bits(m[c][r]);
  }
  void flags(std::uint32_t v) { put(0, Record::flags, v); }
  void alpha(float v) { put(1, Record::alpha, bits(v)); }

 private:
  void put(std::uint32_t slot, std::uint32_t at, std::uint32_t v) {
    if constexpr (Keep) {
      if (last_[slot] == v) return;
      last_[slot] = v;
    }
    record_[at] = v;
  }
  std::uint32_t* record_;
  std::uint32_t* last_;
};

glm::mat4 compose(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(position, 1.0f);
  return m;
}

// Maps the unit square (-0.5..0.5 in x and y) onto the rectangle; z is its forward axis, unscaled.
glm::mat4 rectMatrix(const WorldRect& rect) {
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(rect.right * rect.size.x, 0.0f);
  m[1] = glm::vec4(rect.up * rect.size.y, 0.0f);
  m[2] = glm::vec4(rect.forward(), 0.0f);
  m[3] = glm::vec4(rect.centre, 1.0f);
  return m;
}

// -1, 0, 1 of a label's alignment (left, centre, right; bottom, centre, top).
AlignX alignX(float a) { return a < 0 ? AlignX::left : a > 0 ? AlignX::right : AlignX::centre; }
AlignY alignY(float a) { return a > 0 ? AlignY::top : a < 0 ? AlignY::bottom : AlignY::middle; }

// How the host draws what the content leaves open: a panel given no colour is a light backdrop, so
// the labels' dark text (their default colour) reads over any clip, and opaque, so the clip's own
// lettering does not show through; where nothing is drawn, a grey as light.
constexpr Color kPanelBackdrop{0.8f, 0.83f, 0.87f, 1.0f};
constexpr Color kBackground{0.706f, 0.737f, 0.769f, 1.0f};

constexpr std::size_t kAhead = 32;

// Where in a component of the kind a fill reads, as a hint of what to fetch ahead: from its
// flags (past the vtable and the life token) to the end of the fields it reads; a control's
// flags and normal tint lie in its first 72 bytes.
constexpr std::size_t kFirstRead = 24;
std::size_t readBytes(DrawKind kind) {
  switch (kind) {
    case DrawKind::control:
      return 72;
    case DrawKind::text:
      return sizeof(TextLabel);
    default:
      return 128;
  }
}

}  // namespace

View::View(std::size_t keepRecordsFrom)
    : keepRecordsFrom_(keepRecordsFrom),
      header_(Header::words, 0),
      stringTable_(StringEntry::words, 0),
      strings_(1) {
  header_[Header::version] = kViewVersion;
  header_[Header::recordWords] = Record::words;
  header_[Header::stringWords] = StringEntry::words;
  sceneName_ = newString();
}

float View::recordFloat(std::size_t i, std::uint32_t word) const {
  float out;
  std::memcpy(&out, record(i) + word, sizeof out);
  return out;
}

std::uint32_t View::newString() {
  strings_.emplace_back();
  strings_.back().revision = nextRevision_++;
  return static_cast<std::uint32_t>(strings_.size() - 1);
}

void View::setString(std::uint32_t id, const char* text, std::size_t size) {
  StringSlot& slot = strings_[id];
  if (sameText(slot.text, std::string_view(text, size))) return;
  slot.text.assign(text, size);
  slot.revision = nextRevision_++;
  ++stringChanges_;
  changedStrings_.push_back(id);
}

void View::collect(const FrameTable& table) {
  seen_.clear();
  const auto& entries = table.entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (const auto& c : table.object(i).components()) {
      DrawKind kind;
      if (c->isAlive() && drawKindOf(*c, kind))
        seen_.push_back({c.get(), kind, static_cast<std::uint32_t>(i)});
    }
  tableVersion_ = table.version();
}

bool View::sameDrawables() const {
  if (seen_.size() != kept_.size()) return false;
  for (std::size_t i = 0; i < seen_.size(); ++i)
    if (kept_[i].get() != seen_[i].component) return false;
  return true;
}

void View::rebuild() {
  ++rebuilds_;
  allStringsChanged_ = true;
  std::unordered_map<const Component*, std::uint32_t> kept;
  for (std::size_t i = 0; i < drawables_.size(); ++i)
    if (Component* c = kept_[i].get()) kept.emplace(c, ids_[i]);

  drawables_.clear();
  ids_.clear();
  elements_.clear();
  kept_.clear();
  strings_.resize(1);
  stringTable_.resize(StringEntry::words);
  meshOn_.clear();
  sceneName_ = newString();
  setString(sceneName_, lastScene_);
  std::uint32_t varyingWords = 0;
  for (const Seen& s : seen_) {
    Drawable d{s.component, s.entry, 0, varyingWords, s.kind, 0.0f, false, false};
    varyingWords += 2 + payloadWordsOf(s.kind);
    // The string fields a fill compares lie together, apart from the paths it never reads.
    for (std::uint32_t k = 0; k < stringsOf(s.kind); ++k) {
      const std::uint32_t id = newString();
      if (k == 0) d.strings = id;
    }
    auto it = kept.find(s.component);
    ids_.push_back(it != kept.end() ? it->second : nextId_++);
    // Clips name the mesh they draw on by its record.
    if (s.kind == DrawKind::mesh) meshOn_.emplace(&s.component->object(), ids_.back());
    drawables_.push_back(d);
    kept_.emplace_back(s.component);
  }
  elements_.assign(drawables_.size(), nullptr);
  // Records and what they last got start alike (all 0), and only their writer changes either.
  records_.assign(drawables_.size() * Record::words, 0);
  keepRecords_ = drawables_.size() >= keepRecordsFrom_;
  varying_.assign(keepRecords_ ? varyingWords : 0, 0);
  for (std::size_t i = 0; i < drawables_.size(); ++i) {
    const std::uint32_t path = newString();
    setString(path, drawables_[i].component->object().path());
    std::uint32_t* record = records_.data() + i * Record::words;
    record[Record::kind] = static_cast<std::uint32_t>(drawables_[i].kind);
    record[Record::id] = ids_[i];
    record[Record::path] = path;
  }
  stringTable_.resize(strings_.size() * StringEntry::words);
  rewriteAll_ = true;
  hovered_ = nullptr;
}

std::uint32_t View::recordIdOn(const SceneObject* object) const {
  if (!object) return 0;
  auto it = meshOn_.find(object);
  return it == meshOn_.end() ? 0 : it->second;
}

// The host's elements come in scene order, as the drawables do, so each is met in turn; only when
// the two orders differ is each looked up.
void View::findElements(Host& host) {
  UiGeometry& geometry = host.uiGeometry();
  const auto& elements = geometry.elements();
  std::size_t next = 0;
  bool inOrder = true;
  for (std::size_t i = 0; i < drawables_.size(); ++i) {
    Drawable& d = drawables_[i];
    const UiGeometry::Element*& element = elements_[i];
    element = nullptr;
    if (!isUiKind(d.kind)) continue;
    const SceneObject* object = &d.component->object();
    while (next < elements.size() && elements[next].object != object && inOrder) {
      // An element of an object with no drawable of a UI kind is passed over.
      ++next;
    }
    if (next < elements.size() && elements[next].object == object) {
      element = &elements[next];
    } else {
      inOrder = false;
      element = geometry.find(*object);
    }
    d.metresPerUnit = element ? element->metresPerUnit : 0.0f;
    d.onCanvas = element != nullptr;
    d.followsHead = element && element->canvas->followsHead;
  }
  geometryVersion_ = geometry.version();
}

Component* View::componentWithId(std::uint32_t id) const {
  for (std::size_t i = 0; i < drawables_.size(); ++i)
    if (ids_[i] == id) return kept_[i].get();
  return nullptr;
}

std::uint32_t View::recordIdOf(const Component* component) const {
  if (!component) return 0;
  for (std::size_t i = 0; i < drawables_.size(); ++i)
    if (kept_[i].get() == component) return ids_[i];
  return 0;
}

// What a kind's writer has to hand: the component, what the walk saw of it, its record and the
// record's string ids (each string field takes the next, in the order the writer fills them).
template <bool Keep>
struct View::Fill {
  View& view;
  const FrameTable& table;
  const FrameTable::Entry& entry;
  const Drawable& drawable;
  const Component& component;
  RecordWriter<Keep> w;
  std::size_t index;  // of the record
  bool rectsMoved;
  std::uint32_t flags = 0;
  std::uint32_t nextString = 0;

  // The rectangle's width and height, in metres: written only when the rectangles moved, since
  // they change only then.
  void size(std::uint32_t width, std::uint32_t height) {
    if (!rectsMoved) return;
    const UiGeometry::Element* element = view.elements_[index];
    const glm::vec2 size = element ? element->world.size : glm::vec2(0.0f);
    w.f32(width, size.x);
    w.f32(height, size.y);
  }

  void string(std::uint32_t at, std::string_view text) {
    const std::uint32_t id = drawable.strings + nextString++;
    // Nearly always the same bytes: compared here, without a call.
    if (!sameText(view.strings_[id].text, text)) view.setString(id, text);
    w.u32(at, id);
  }
  std::uint32_t meshRecordOn(const SceneObject* object) const { return view.recordIdOn(object); }
  const FrameTable::Pose& pose() const { return table.pose(drawable.entry); }
  // The first sphere round the viewer is where a scene without a camera is seen from.
  void sphereAt(const glm::vec3& centre) {
    if (!view.viewpoint_) view.viewpoint_ = centre;
  }
  void flag(bool on, std::uint32_t bit) {
    if (on) flags |= bit;
  }
};

namespace {

template <class T, class Fill>
const T& as(const Fill& f) {
  return static_cast<const T&>(f.component);
}

template <class Fill>
void write(PanelRecord, Fill& f) {
  // The content gives panels no colour of their own.
  f.w.color(PanelRecord::color, kPanelBackdrop);
  f.size(PanelRecord::width, PanelRecord::height);
}

template <class Fill>
void write(ControlRecord, Fill& f) {
  const auto& control = as<Selectable>(f);
  f.flag(FrameTable::isClickable(control, f.entry), RecordFlag::interactable);
  f.flag(control.isHovered(), RecordFlag::hovered);
  f.flag(control.isPressed(), RecordFlag::pressed);
  f.w.color(ControlRecord::tint, control.shownTint(control.interactable && f.entry.groupsInteractable));
  f.size(ControlRecord::width, ControlRecord::height);
  if (kindIsExactly<Toggle>(control)) {
    f.flags |= RecordFlag::toggle;
    f.flag(static_cast<const Toggle&>(control).isOn, RecordFlag::isOn);
  }
}

template <class Fill>
void write(TextRecord, Fill& f) {
  const auto& label = as<TextLabel>(f);
  f.string(TextRecord::text, label.text);
  f.w.color(TextRecord::color, label.color);
  f.w.f32(TextRecord::fontSize, label.fontSize * f.drawable.metresPerUnit);
  f.w.u32(TextRecord::alignX, static_cast<std::uint32_t>(alignX(label.alignment.x)));
  f.w.u32(TextRecord::alignY, static_cast<std::uint32_t>(alignY(label.alignment.y)));
  f.size(TextRecord::width, TextRecord::height);
  f.flag(label.wrap, RecordFlag::wrap);
}

template <class Fill>
void write(MeshRecord, Fill& f) {
  const auto& renderer = as<Renderer>(f);
  const auto& tint = renderer.material.tint();
  const auto& color = renderer.material.color();
  f.flag(tint.has_value(), RecordFlag::hasTint);
  f.flag(color.has_value(), RecordFlag::hasColor);
  f.w.color(MeshRecord::tint, tint.value_or(Color{}));
  f.w.color(MeshRecord::color, color.value_or(Color{}));
  // A prop with a box collider is drawn as that box; anything else is a sphere around the viewer.
  const Collider* box = nullptr;
  for (const auto& other : f.component.object().components()) {
    const Component& o = *other;
    if (o.isAlive() && kindIsExactly<Collider>(o) &&
        static_cast<const Collider&>(o).shape == Collider::Shape::Box)
      box = static_cast<const Collider*>(&o);
  }
  if (box) {
    // Axis-aligned round the object's position, as the ray casts see it.
    f.w.u32(MeshRecord::shape, static_cast<std::uint32_t>(MeshShape::box));
    f.w.vec3(MeshRecord::size, box->size);
    f.w.matrix(Record::matrix,
               compose(f.pose().position + box->center, glm::quat(1, 0, 0, 0), glm::vec3(1.0f)));
  } else {
    const bool mask = kindIsExactly<MeshRenderer>(renderer) &&
                      static_cast<const MeshRenderer&>(renderer).mesh == MeshRenderer::Mesh::SidesMask;
    f.w.u32(MeshRecord::shape, static_cast<std::uint32_t>(mask ? MeshShape::sidesMask : MeshShape::sphere));
    // Written here too: the collider's shape may have changed while the object stood still.
    const FrameTable::Pose& pose = f.pose();
    f.w.matrix(Record::matrix, compose(pose.position, pose.rotation, pose.scale));
    if (!mask) f.sphereAt(pose.position);
    f.w.vec3(MeshRecord::size, glm::vec3(0));
  }
}

template <class Fill>
void write(VideoRecord, Fill& f) {
  const auto& player = as<ClipPlayer>(f);
  const Clip* clip = player.clip();
  f.string(VideoRecord::clip, clip ? std::string_view(clip->name) : std::string_view());
  f.string(VideoRecord::videoFile, clip ? std::string_view(clip->videoFile) : std::string_view());
  f.w.f32(VideoRecord::position, static_cast<float>(player.position()));
  f.w.f32(VideoRecord::length, clip ? static_cast<float>(clip->length) : 0.0f);
  f.w.u32(VideoRecord::playCount, static_cast<std::uint32_t>(player.playCount()));
  f.w.u32(VideoRecord::surface, f.meshRecordOn(player.surface.get()));
  f.flag(player.isPrepared(), RecordFlag::prepared);
  f.flag(player.isPlaying(), RecordFlag::playing);
  f.flag(player.isLooping, RecordFlag::looping);
}

template <class Fill>
void write(LineRecord, Fill& f) {
  const auto& line = as<LineRenderer>(f);
  f.w.vec3(LineRecord::start, line.points[0]);
  f.w.vec3(LineRecord::end, line.points[1]);
  f.w.color(LineRecord::startColor, line.startColor);
  f.w.color(LineRecord::endColor, line.endColor);
  f.w.f32(LineRecord::width, line.width);
}

template <class Fill>
void write(ReticleRecord, Fill& f) {
  const auto& sprite = as<SpriteRenderer>(f);
  f.string(ReticleRecord::sprite, sprite.sprite.name);
  f.w.color(ReticleRecord::color,
            sprite.material.hasColor("_Color") ? sprite.material.getColor("_Color") : kWhite);
}

template <class Fill>
void write(ParticlesRecord, Fill& f) {
  f.w.u32(ParticlesRecord::playCount, static_cast<std::uint32_t>(as<ParticleEffect>(f).playCount()));
}

template <class Fill>
void write(SoundRecord, Fill& f) {
  const auto& sound = as<SoundSource>(f);
  f.string(SoundRecord::file, sound.soundName);
  f.w.u32(SoundRecord::playCount, static_cast<std::uint32_t>(sound.playCount()));
  f.flag(sound.isPlaying(), RecordFlag::playing);
  f.flag(sound.loop, RecordFlag::looping);
}

template <class Fill>
void write(ImageRecord, Fill& f) {
  const auto& image = as<ImagePanel>(f);
  f.string(ImageRecord::image, image.image);
  f.w.color(ImageRecord::color, image.color);
  f.size(ImageRecord::width, ImageRecord::height);
}

}  // namespace

// The matrix is written again only when what it comes from moved: the rectangles for an element
// on a canvas, else the pose (a mesh writes its own every time, its shape may have changed).
template <bool Keep>
void View::fillRecord(std::size_t i, const FrameTable& table, bool rectsMoved) {
  const Drawable& d = drawables_[i];
  const Component& c = *d.component;
  const FrameTable::Entry& e = table.entries()[d.entry];
  std::uint32_t* last = Keep ? varying_.data() + d.varying : nullptr;
  Fill<Keep> f{*this, table,     e, d, c, RecordWriter<Keep>(records_.data() + i * Record::words, last),
               i,     rectsMoved};
  if (e.active && c.enabled()) f.flags |= RecordFlag::shown;
  f.w.alpha(e.alpha);
  const bool posed = rewriteAll_ || FrameTable::movedSince(e, lastRefresh_);
  if (isUiKind(d.kind)) {
    // Off every canvas a UI element has no rectangle: a matrix of size 0 draws nothing.
    if (d.onCanvas) {
      f.flags |= RecordFlag::onCanvas;
      f.flag(d.followsHead, RecordFlag::followsHead);
      if (rectsMoved) f.w.matrix(Record::matrix, rectMatrix(elements_[i]->world));
    } else if (posed || rectsMoved) {
      f.w.matrix(Record::matrix, compose(f.pose().position, f.pose().rotation, glm::vec3(0.0f)));
    }
  } else if (posed) {
    const FrameTable::Pose& pose = f.pose();
    f.w.matrix(Record::matrix, compose(pose.position, pose.rotation, pose.scale));
  }
  switch (d.kind) {
#define TRAINER_KIND_WRITE(name, value, room, Struct, ...) \
  case DrawKind::name:                                     \
    write(Struct{}, f);                                    \
    break;
    TRAINER_VIEW_KIND_TABLE(TRAINER_KIND_WRITE)
#undef TRAINER_KIND_WRITE
  }
  f.w.flags(f.flags);
}

void View::fillHeader(Host& host) {
  Writer w(header_.data());
  w.u32(Header::frame, static_cast<std::uint32_t>(host.frameCount()));
  w.f32(Header::time, static_cast<float>(host.time()));
  w.u32(Header::recordCount, static_cast<std::uint32_t>(drawables_.size()));
  w.u32(Header::records, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(records_.data())));
  w.u32(Header::stringCount, static_cast<std::uint32_t>(strings_.size()));
  w.u32(Header::strings, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stringTable_.data())));
  w.u32(Header::sceneRevision, sceneRevision_);
  w.u32(Header::sceneName, sceneName_);

  std::uint32_t camera = 0;
  if (host.headset().positionalTracking) camera |= CameraFlag::positionalTracking;
  if (Camera* main = host.mainCamera()) {
    camera |= CameraFlag::present;
    const Transform& t = main->transform();
    w.matrix(Header::camera, compose(t.position(), t.rotation(), glm::vec3(1.0f)));
  } else {
    w.matrix(Header::camera,
             compose(viewpoint_.value_or(glm::vec3(0.0f)), glm::quat(1, 0, 0, 0), glm::vec3(1.0f)));
  }
  w.u32(Header::cameraFlags, camera);
  const HeadsetRuntime& headset = host.headset();
  w.f32(Header::refreshRate, headset.refreshRequests().empty() ? 0.0f : headset.refreshRate());

  const UiInput& input = host.uiInput();
  std::uint32_t pointer = 0;
  if (const auto& used = input.pointer()) {
    pointer |= PointerFlag::given;
    if (used->down) pointer |= PointerFlag::down;
    w.vec3(Header::pointerOrigin, used->origin);
  }
  if (const auto& hit = input.hit()) {
    pointer |= PointerFlag::hit;
    w.vec3(Header::pointerHit, hit->point);
  }
  w.u32(Header::pointerFlags, pointer);
  // Looked up only when another control is hovered: it is the same one for many frames.
  if (input.hovered() != hovered_) {
    hovered_ = input.hovered();
    hoveredId_ = recordIdOf(input.hovered());
  }
  w.u32(Header::hoveredId, hoveredId_);
  w.color(Header::background, kBackground);
}

template <bool Keep>
void View::fillRecords(const FrameTable& table, bool rectsMoved) {
  const FrameTable::Entry* entries = table.entries().data();
  const std::size_t count = drawables_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Components lie apart from the view's arrays: asked for a few records ahead, they are in
    // the cache by the time they are read.
    if (i + kAhead < count) {
      const Drawable& ahead = drawables_[i + kAhead];
      const char* bytes = reinterpret_cast<const char*>(ahead.component);
      const std::size_t read = readBytes(ahead.kind);
      for (std::size_t at = kFirstRead; at < read; at += 64) __builtin_prefetch(bytes + at);
      __builtin_prefetch(bytes + read - 1);
      __builtin_prefetch(&entries[ahead.entry]);
      if (stringsOf(ahead.kind)) __builtin_prefetch(&strings_[ahead.strings]);
    }
    fillRecord<Keep>(i, table, rectsMoved);
  }
}

void View::fill(Host& host) {
  FrameTable& table = host.frameTable();
  table.refresh();
  // The drawables are found again only after a change of the tree; a scene taking effect is one.
  const bool collected = table.version() != tableVersion_;
  if (collected) {
    collect(table);
    if (host.loader().activeSceneName() != lastScene_) {
      lastScene_ = host.loader().activeSceneName();
      ++sceneRevision_;
      setString(sceneName_, lastScene_);
    }
    if (sameDrawables()) {
      // The same drawables on a new list: their entries may lie elsewhere in it.
      for (std::size_t i = 0; i < seen_.size(); ++i) drawables_[i].entry = seen_[i].entry;
      rewriteAll_ = true;
    } else {
      rebuild();
    }
    // A component may have gone and another taken its address.
    hovered_ = nullptr;
  }
  UiGeometry& geometry = host.uiGeometry();
  geometry.elements();  // brings the rectangles up to date, which may move them
  const bool rectsMoved = rewriteAll_ || collected || geometry.version() != geometryVersion_;
  if (rectsMoved) findElements(host);
  viewpoint_.reset();
  if (keepRecords_)
    fillRecords<true>(table, rectsMoved);
  else
    fillRecords<false>(table, rectsMoved);
  rewriteAll_ = false;
  lastRefresh_ = table.refreshCount();

  // The bytes of a string move only when it changes: those entries are written again, and all of
  // them after a rebuild (which makes every string anew).
  const auto writeEntry = [this](std::size_t id) {
    const StringSlot& slot = strings_[id];
    std::uint32_t* entry = stringTable_.data() + id * StringEntry::words;
    entry[StringEntry::pointer] =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(slot.text.data()));
    entry[StringEntry::length] = static_cast<std::uint32_t>(slot.text.size());
    entry[StringEntry::revision] = slot.revision;
  };
  if (stringTable_.size() != strings_.size() * StringEntry::words) {
    stringTable_.resize(strings_.size() * StringEntry::words);
    allStringsChanged_ = true;
  }
  if (allStringsChanged_) {
    for (std::size_t id = 0; id < strings_.size(); ++id) writeEntry(id);
  } else {
    for (std::uint32_t id : changedStrings_) writeEntry(id);
  }
  changedStrings_.clear();
  allStringsChanged_ = false;
  fillHeader(host);
}

}  // namespace trainer::web

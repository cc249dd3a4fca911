/*
 * Turns the host's scene objects into flat arrays of 32-bit words that a page can read straight
 * from memory. Each fill walks the tree into seen_, calls rebuild when the drawable components or
 * their order have changed, then writes the records, the string table and the header. Index i
 * means the same component in seen_, drawables_ and records_ once that check is done. Record ids
 * live on through a rebuild, while string slots are handed out anew, and a string's revision tells
 * when its text is another one.
 */
#include "web/View.h"

#include <cstring>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "platform/Collider.h"
#include "platform/Host.h"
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

// Exact types only: a script deriving from a platform component is not drawn as one.
bool drawKindOf(const Component& c, DrawKind& kind) {
  // `kind` is written only when the result is true. The tests are for exact types, so no component
  // can match two of them and their order is free.
  if (kindIsExactly<PanelGroup>(c))
    kind = DrawKind::panel;
  else if (kindIsExactly<Button>(c) || kindIsExactly<Toggle>(c))
    kind = DrawKind::control;
  else if (kindIsExactly<TextLabel>(c))
    kind = DrawKind::text;
  else if (kindIsExactly<MeshRenderer>(c) || kindIsExactly<Renderer>(c))
    kind = DrawKind::mesh;
  else if (kindIsExactly<ClipPlayer>(c))
    kind = DrawKind::video;
  else if (kindIsExactly<LineRenderer>(c))
    kind = DrawKind::line;
  else if (kindIsExactly<SpriteRenderer>(c))
    kind = DrawKind::reticle;
  else if (kindIsExactly<ParticleEffect>(c))
    kind = DrawKind::particles;
  else if (kindIsExactly<SoundSource>(c))
    kind = DrawKind::sound;
  else
    return false;
  return true;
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
  // Written column after column, so the x of the translation, at column 3 and row 0, lands at word
  // 12.
  void matrix(std::uint32_t at, const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) f32(at + c * 4 + r, m[c][r]);
  }

 private:
  std::uint32_t* w_;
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
  // For a rectangle of size 2 by 1, the corner (0.5, 0.5) goes to centre + right * 1 + up * 0.5.
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(rect.right * rect.size.x, 0.0f);
  m[1] = glm::vec4(rect.up * rect.size.y, 0.0f);
  m[2] = glm::vec4(rect.forward(), 0.0f);
  m[3] = glm::vec4(rect.centre, 1.0f);
  return m;
}

// -1, 0, 1 (left, centre, right; bottom, centre, top) as the record's 0, 1, 2 (left, centre,
// right; top, middle, bottom).
std::uint32_t alignX(float a) { return a < 0 ? 0u : a > 0 ? 2u : 1u; }
std::uint32_t alignY(float a) { return a > 0 ? 0u : a < 0 ? 2u : 1u; }

bool isUiKind(DrawKind kind) {
  return kind == DrawKind::panel || kind == DrawKind::control || kind == DrawKind::text;
}

}  // namespace

// String slot 0 is made here and gets no text, so a string field left at 0 names an empty string.
// The scene name gets slot 1.
View::View() : header_(Header::words, 0), stringTable_(StringEntry::words, 0), strings_(1) {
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

// Revisions keep rising through rebuilds, so when an id is handed out again its slot has another
// revision than before, and an old copy of the text cannot pass for the new one.
std::uint32_t View::newString() {
  strings_.emplace_back();
  strings_.back().revision = nextRevision_++;
  return static_cast<std::uint32_t>(strings_.size() - 1);
}

// Equal text returns early and keeps its revision, so this can be called for a record on every
// fill and still mark only real changes.
void View::setString(std::uint32_t id, std::string_view text) {
  StringSlot& slot = strings_[id];
  if (slot.text == text) return;
  slot.text.assign(text.data(), text.size());
  slot.revision = nextRevision_++;
  ++stringChanges_;
}

// Goes depth first, an object before its children, and hands down in `here` what they inherit. The
// order of seen_, and so of the records, comes from this.
void View::walk(SceneObject& object, const Walk& parent) {
  if (!object.isAlive()) return;
  Walk here;
  const Transform& t = object.transform();
  here.position = parent.position + parent.rotation * (parent.scale * t.localPosition);
  here.rotation = parent.rotation * t.localRotation;
  here.scale = t.localScale;
  // An inactive object is still walked and keeps its record, which only loses the shown flag;
  // hiding something therefore needs no rebuild.
  here.active = parent.active && object.activeSelf();
  here.alpha = parent.alpha;
  here.groupsInteractable = parent.groupsInteractable;
  // Groups are gathered before any drawable is added, so a group acts on the components of its own
  // object wherever it stands among them. Alphas multiply: 0.5 inside 0.5 gives 0.25. Once
  // groupsInteractable is false, nothing further down sets it back.
  for (const auto& c : object.components()) {
    const Component& component = *c;
    if (!component.isAlive() || !kindIsExactly<PanelGroup>(component)) continue;
    const auto& group = static_cast<const PanelGroup&>(component);
    here.alpha *= group.alpha;
    if (!group.interactable || !group.blocksRaycasts) here.groupsInteractable = false;
  }
  // Elements are expected in walk order, so one cursor does instead of a search. It moves only on
  // a match: if the orders differ it stops short of the end, which is how fill notices.
  const UiGeometry::Element* element = nullptr;
  if (nextElement_ < elements_->size() && (*elements_)[nextElement_].object == &object)
    element = &(*elements_)[nextElement_++];
  for (const auto& c : object.components()) {
    DrawKind kind;
    if (!c->isAlive() || !drawKindOf(*c, kind)) continue;
    seen_.push_back({c.get(), kind, here.position, here.rotation, here.scale, here.alpha, here.active,
                     here.groupsInteractable, element});
  }
  for (std::size_t i = 0; i < object.childCount(); ++i) walk(*object.child(i), here);
}

// Order counts as well as membership, as records are matched by index. A drawable whose component
// reads null equals no entry of seen_, so it leads to a rebuild too.
bool View::sameDrawables() const {
  if (seen_.size() != drawables_.size()) return false;
  for (std::size_t i = 0; i < seen_.size(); ++i)
    if (drawables_[i].component.get() != seen_[i].component) return false;
  return true;
}

void View::rebuild() {
  ++rebuilds_;
  // The old ids are set aside before drawables_ is cleared, which would lose them.
  std::unordered_map<const Component*, std::uint32_t> kept;
  for (const Drawable& d : drawables_)
    if (Component* c = d.component.get()) kept.emplace(c, d.id);

  drawables_.clear();
  strings_.resize(1);
  stringTable_.resize(StringEntry::words);
  meshOn_.clear();
  sceneName_ = newString();
  setString(sceneName_, lastScene_);
  for (const Seen& s : seen_) {
    Drawable d{Ref<Component>(s.component), s.kind, 0, newString(), 0, 0};
    auto it = kept.find(s.component);
    // A component that was there before keeps its id, so an id the page holds goes on naming the
    // same thing; a new component takes the next number.
    d.id = it != kept.end() ? it->second : nextId_++;
    setString(d.path, s.component->object().path());
    // The slots given here must match those fillRecord sets for the same kind. A kind left out
    // would have `first` at 0, and its text would go into the shared slot 0.
    switch (s.kind) {
      case DrawKind::text:
      case DrawKind::reticle:
      case DrawKind::sound:
        d.first = newString();
        break;
      case DrawKind::video:
        d.first = newString();
        d.second = newString();
        break;
      case DrawKind::mesh:
        // emplace keeps the first entry, so an object with two mesh components is known by the
        // earlier one.
        meshOn_.emplace(&s.component->object(), d.id);
        break;
      default:
        break;
    }
    drawables_.push_back(d);
  }
  // Zeroed because a record may now belong to another kind, and fillRecord writes only the words
  // its own kind uses.
  records_.assign(drawables_.size() * Record::words, 0);
  stringTable_.resize(strings_.size() * StringEntry::words);
}

std::uint32_t View::recordIdOn(const SceneObject* object) const {
  if (!object) return 0;
  auto it = meshOn_.find(object);
  return it == meshOn_.end() ? 0 : it->second;
}

// Replaces what the walk's cursor gave with a lookup by object, for UI kinds only, as no other
// kind uses the rectangle.
void View::findElements(Host& host) {
  UiGeometry& geometry = host.uiGeometry();
  for (Seen& s : seen_)
    if (isUiKind(s.kind)) s.element = geometry.find(s.component->object());
}

Component* View::componentWithId(std::uint32_t id) const {
  for (const Drawable& d : drawables_)
    if (d.id == id) return d.component.get();
  return nullptr;
}

std::uint32_t View::recordIdOf(const Component* component) const {
  // Without this test, null would match a drawable whose component reads null and give back its
  // id.
  if (!component) return 0;
  for (const Drawable& d : drawables_)
    if (d.component.get() == component) return d.id;
  return 0;
}

// Needs seen_[i] and drawables_[i] to be the same component, which fill makes sure of first. The
// flags are collected through the whole method and written at the end, since the switch adds to
// them.
void View::fillRecord(std::size_t i, Host&) {
  const Seen& s = seen_[i];
  const Drawable& d = drawables_[i];
  const Component& c = *s.component;
  Writer w(records_.data() + i * Record::words);
  std::uint32_t flags = 0;
  if (s.active && c.enabled()) flags |= RecordFlag::shown;
  w.u32(Record::kind, static_cast<std::uint32_t>(s.kind));
  w.u32(Record::id, d.id);
  w.f32(Record::alpha, s.alpha);
  w.u32(Record::path, d.path);
  const glm::vec2 size = s.element ? s.element->world.size : glm::vec2(0.0f);
  if (isUiKind(s.kind)) {
    // Off every canvas a UI element has no rectangle: a matrix of size 0 draws nothing.
    if (s.element) {
      flags |= RecordFlag::onCanvas;
      if (s.element->canvas->followsHead) flags |= RecordFlag::followsHead;
      w.matrix(Record::matrix, rectMatrix(s.element->world));
    } else {
      w.matrix(Record::matrix, compose(s.position, s.rotation, glm::vec3(0.0f)));
    }
  } else {
    w.matrix(Record::matrix, compose(s.position, s.rotation, s.scale));
  }

  switch (s.kind) {
    case DrawKind::panel:
      // The content gives panels no colour of their own: all 0, the renderer's backdrop.
      w.color(PanelRecord::color, Color{0, 0, 0, 0});
      w.f32(PanelRecord::width, size.x);
      w.f32(PanelRecord::height, size.y);
      break;
    // The shown flag is already settled above, so a hidden or disabled control is not marked
    // interactable, nor is one under a group with interactable or blocksRaycasts off. Hovered and
    // pressed are passed on as the control reports them.
    case DrawKind::control: {
      const auto& control = static_cast<const Selectable&>(c);
      // The host's clickability rule, from what the walk collected on the way down.
      if (control.interactable && s.groupsInteractable && (flags & RecordFlag::shown))
        flags |= RecordFlag::interactable;
      if (control.isHovered()) flags |= RecordFlag::hovered;
      if (control.isPressed()) flags |= RecordFlag::pressed;
      w.color(ControlRecord::tint, control.shownTint());
      w.f32(ControlRecord::width, size.x);
      w.f32(ControlRecord::height, size.y);
      if (kindIsExactly<Toggle>(control)) {
        const auto* toggle = static_cast<const Toggle*>(&control);
        flags |= RecordFlag::toggle;
        if (toggle->isOn) flags |= RecordFlag::isOn;
      }
      break;
    }
    case DrawKind::text: {
      const auto& label = static_cast<const TextLabel&>(c);
      setString(d.first, label.text);
      w.u32(TextRecord::text, d.first);
      w.color(TextRecord::color, label.color);
      // Canvas units become metres: size 36 at 0.001 metres per unit gives 0.036.
      w.f32(TextRecord::fontSize, s.element ? label.fontSize * s.element->metresPerUnit : 0.0f);
      w.u32(TextRecord::alignX, alignX(label.alignment.x));
      w.u32(TextRecord::alignY, alignY(label.alignment.y));
      w.f32(TextRecord::width, size.x);
      w.f32(TextRecord::height, size.y);
      if (label.wrap) flags |= RecordFlag::wrap;
      break;
    }
    case DrawKind::mesh: {
      const auto& renderer = static_cast<const Renderer&>(c);
      if (renderer.material.hasColor("_Tint")) flags |= RecordFlag::hasTint;
      if (renderer.material.hasColor("_Color")) flags |= RecordFlag::hasColor;
      w.color(MeshRecord::tint, renderer.material.getColor("_Tint"));
      w.color(MeshRecord::color, renderer.material.getColor("_Color"));
      // A prop with a box collider is drawn as that box; anything else is a sphere around the viewer.
      const Collider* box = nullptr;
      // The loop does not stop at a match, so with several live box colliders the last one counts.
      for (const auto& other : c.object().components()) {
        const Component& o = *other;
        if (o.isAlive() && kindIsExactly<Collider>(o) &&
            static_cast<const Collider&>(o).shape == Collider::Shape::Box)
          box = static_cast<const Collider*>(&o);
      }
      if (box) {
        // Axis-aligned round the object's position, as the ray casts see it.
        w.u32(MeshRecord::shape, 1);
        w.vec3(MeshRecord::size, box->size);
        // Takes the place of the matrix written before the switch: no rotation, and scale 1, as
        // the extent is in MeshRecord::size. A position of (1, 0, 2) with a box centre of (0, 0.5,
        // 0) gives (1, 0.5, 2).
        w.matrix(Record::matrix, compose(s.position + box->center, glm::quat(1, 0, 0, 0), glm::vec3(1.0f)));
      } else {
        const bool mask = kindIsExactly<MeshRenderer>(renderer) &&
                          static_cast<const MeshRenderer&>(renderer).mesh == MeshRenderer::Mesh::SidesMask;
        w.u32(MeshRecord::shape, mask ? 2 : 0);
        w.vec3(MeshRecord::size, glm::vec3(0));
      }
      break;
    }
    case DrawKind::video: {
      const auto& player = static_cast<const ClipPlayer&>(c);
      const Clip* clip = player.clip();
      setString(d.first, clip ? std::string_view(clip->name) : std::string_view());
      setString(d.second, clip ? std::string_view(clip->videoFile) : std::string_view());
      w.u32(VideoRecord::clip, d.first);
      w.u32(VideoRecord::videoFile, d.second);
      w.f32(VideoRecord::position, static_cast<float>(player.position()));
      w.f32(VideoRecord::length, clip ? static_cast<float>(clip->length) : 0.0f);
      // A count can show a restart that the playing flag would hide, as that flag may read the
      // same before and after.
      w.u32(VideoRecord::playCount, static_cast<std::uint32_t>(player.playCount()));
      // The surface may come later in the walk than the player; its id is known all the same,
      // because rebuild has filled meshOn_ before any record is written.
      w.u32(VideoRecord::surface, recordIdOn(player.surface.get()));
      if (player.isPrepared()) flags |= RecordFlag::prepared;
      if (player.isPlaying()) flags |= RecordFlag::playing;
      if (player.isLooping) flags |= RecordFlag::looping;
      break;
    }
    case DrawKind::line: {
      const auto& line = static_cast<const LineRenderer&>(c);
      w.vec3(LineRecord::start, line.points[0]);
      w.vec3(LineRecord::end, line.points[1]);
      w.color(LineRecord::startColor, line.startColor);
      w.color(LineRecord::endColor, line.endColor);
      w.f32(LineRecord::width, line.width);
      break;
    }
    case DrawKind::reticle: {
      const auto& sprite = static_cast<const SpriteRenderer&>(c);
      setString(d.first, sprite.sprite.name);
      w.u32(ReticleRecord::sprite, d.first);
      // A reticle has no flag for a missing _Color, as a mesh has; it is given white instead.
      w.color(ReticleRecord::color,
              sprite.material.hasColor("_Color") ? sprite.material.getColor("_Color") : kWhite);
      break;
    }
    case DrawKind::particles:
      w.u32(ParticlesRecord::playCount,
            static_cast<std::uint32_t>(static_cast<const ParticleEffect&>(c).playCount()));
      break;
    case DrawKind::sound: {
      const auto& sound = static_cast<const SoundSource&>(c);
      setString(d.first, sound.soundName);
      w.u32(SoundRecord::file, d.first);
      w.u32(SoundRecord::playCount, static_cast<std::uint32_t>(sound.playCount()));
      if (sound.isPlaying()) flags |= RecordFlag::playing;
      if (sound.loop) flags |= RecordFlag::looping;
      break;
    }
  }
  w.u32(Record::flags, flags);
}

// Runs after the records and strings are done, since a rebuild can move both arrays and change
// their counts. Addresses are stored as 32 bits, which suits a module whose memory offsets have
// that width.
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
  // The header is not cleared between fills: without a main camera the old matrix stays, so the
  // present flag decides whether it means anything. The pointer's origin and hit point below
  // depend on their given and hit flags in the same way.
  if (Camera* main = host.mainCamera()) {
    camera |= CameraFlag::present;
    const Transform& t = main->transform();
    w.matrix(Header::camera, compose(t.position(), t.rotation(), glm::vec3(1.0f)));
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
  w.u32(Header::hoveredId, recordIdOf(input.hovered()));
}

void View::fill(Host& host) {
  // Goes by the name alone, so loading the same scene again leaves the revision as it is. The
  // string is set here because a rebuild need not follow.
  if (host.loader().activeSceneName() != lastScene_) {
    lastScene_ = host.loader().activeSceneName();
    ++sceneRevision_;
    setString(sceneName_, lastScene_);
  }
  seen_.clear();
  elements_ = &host.uiGeometry().elements();
  nextElement_ = 0;
  host.forEachRoot([this](SceneObject& root) { walk(root, Walk{}); });
  // The walk missed an element only if the two orders differ; then each is looked up.
  if (nextElement_ != elements_->size()) findElements(host);
  elements_ = nullptr;
  // Has to come before the loop, which relies on equal indices and on records_ having room for
  // each entry.
  if (!sameDrawables()) rebuild();
  for (std::size_t i = 0; i < seen_.size(); ++i) fillRecord(i, host);

  // The bytes of a string may move when it changes, so every entry is written afresh.
  for (std::size_t id = 0; id < strings_.size(); ++id) {
    const StringSlot& slot = strings_[id];
    // An address may change while the revision stays: then the text is the same and only its place
    // is new.
    std::uint32_t* entry = stringTable_.data() + id * StringEntry::words;
    entry[StringEntry::pointer] =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(slot.text.data()));
    entry[StringEntry::length] = static_cast<std::uint32_t>(slot.text.size());
    entry[StringEntry::revision] = slot.revision;
  }
  fillHeader(host);
}

}  // namespace trainer::web

/*
 * Publishes the platform's components by name, so that their properties can be read and set
 * through strings. Each TRAINER_REGISTER block describes one type to its builder `t`: field() ties
 * a name to a member, and property() goes through a getter and a setter where a value has to be
 * converted or reached by a call. The templates at the top add the properties that several types
 * share, and registerPlatformTypes() enters the types in a registry. The published names are
 * separate from the member names and sometimes differ from them.
 */
#include "platform/PlatformTypes.h"

#include <glm/gtc/quaternion.hpp>
#include <string>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "platform/Collider.h"
#include "platform/ImagePanel.h"
#include "platform/LineRenderer.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/ParticleEffect.h"
#include "platform/Renderer.h"
#include "platform/Selectable.h"
#include "platform/SoundSource.h"
#include "platform/SpriteRenderer.h"
#include "platform/StackLayout.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "platform/Transform.h"
#include "platform/TypeRegistry.h"
#include "platform/UiCanvas.h"
#include "platform/UiRect.h"

namespace trainer {

namespace {
// Works through enabled() and setEnabled(), not a member. Renderers publish the same switch under
// the name "visible".
template <class T>
void enabledFlag(TypeBuilder<T>& t, const char* name = "enabled") {
  t.template property<bool>(
      name, [](const T& c) { return c.enabled(); }, [](T& c, bool v) { c.setEnabled(v); });
}

// Shared by Button and Toggle; T needs an `interactable` member and a `colors` member holding the
// colours and numbers below.
template <class T>
void stateColours(TypeBuilder<T>& t) {
  enabledFlag(t);
  t.field("interactable", &T::interactable);
// A pointer to member cannot reach inside `colors`, so each colour needs a pair of lambdas. The
// macro makes the name and the access from one word, which keeps them from drifting apart.
#define TRAINER_COLOUR(member) \
  t.template property<Color>(  \
      #member, [](const T& c) { return c.colors.member; }, [](T& c, Color v) { c.colors.member = v; })
  TRAINER_COLOUR(normalColor);
  TRAINER_COLOUR(highlightedColor);
  TRAINER_COLOUR(pressedColor);
  TRAINER_COLOUR(selectedColor);
  TRAINER_COLOUR(disabledColor);
#undef TRAINER_COLOUR
  t.template property<float>(
      "colorMultiplier", [](const T& c) { return c.colors.colorMultiplier; },
      [](T& c, float v) { c.colors.colorMultiplier = v; });
  t.template property<float>(
      "fadeDuration", [](const T& c) { return c.colors.fadeDuration; },
      [](T& c, float v) { c.colors.fadeDuration = v; });
}

template <class T>
void materialColours(TypeBuilder<T>& t) {
  enabledFlag(t, "visible");
  // Both names are offered on each type, and each reads and writes its own entry in the material.
  for (const char* name : {"_Tint", "_Color"}) {
    // The lambdas capture this string by copy, because they are called after the loop variable is
    // gone.
    const std::string key = name;
    t.template property<Color>(
        key, [key](const T& r) { return r.material.getColor(key); },
        [key](T& r, Color v) { r.material.setColor(key, v); });
  }
}
}  // namespace

TRAINER_REGISTER(Transform) {
  t.field("position", &Transform::localPosition);
  // Published as Euler angles in degrees but stored as a quaternion, so the numbers may not read
  // back as written. A turn of 120 about y comes back as 60 about y with half turns about x and z:
  // the same orientation in other angles.
  t.property<glm::vec3>(
      "rotation", [](const Transform& x) { return glm::degrees(glm::eulerAngles(x.localRotation)); },
      [](Transform& x, glm::vec3 euler) { x.localRotation = glm::quat(glm::radians(euler)); });
  t.field("scale", &Transform::localScale);
}

TRAINER_REGISTER(PanelGroup) {
  // While a tween runs, a value set here lasts only until the next frame, when the tween writes
  // its own.
  t.field("alpha", &PanelGroup::alpha);
  t.field("interactable", &PanelGroup::interactable);
  t.field("blocksRaycasts", &PanelGroup::blocksRaycasts);
}

TRAINER_REGISTER(Button) { stateColours(t); }

TRAINER_REGISTER(Toggle) {
  stateColours(t);
  t.field("isOn", &Toggle::isOn);
}

TRAINER_REGISTER(TextLabel) {
  t.field("text", &TextLabel::text);
  t.field("color", &TextLabel::color);
  t.field("fontSize", &TextLabel::fontSize);
  t.field("alignment", &TextLabel::alignment);
  t.field("wrap", &TextLabel::wrap);
}

TRAINER_REGISTER(ImagePanel) {
  t.field("image", &ImagePanel::image);
  t.field("color", &ImagePanel::color);
}

TRAINER_REGISTER(UiRect) {
  t.field("anchor", &UiRect::anchor);
  t.field("centre", &UiRect::centre);
  t.field("size", &UiRect::size);
}

TRAINER_REGISTER(UiCanvas) {
  t.field("size", &UiCanvas::size);
  t.field("metresPerUnit", &UiCanvas::metresPerUnit);
  t.field("distance", &UiCanvas::distance);
  t.field("followsHead", &UiCanvas::followsHead);
}

TRAINER_REGISTER(StackLayout) {
  t.field("padding", &StackLayout::padding);
  t.field("spacing", &StackLayout::spacing);
  t.field("childHeight", &StackLayout::childHeight);
}

TRAINER_REGISTER(ClipPlayer) {
  // Set through setClip(), so the player is told of the change; the entries below name their
  // members directly.
  t.property<ClipRef>(
      "clip", [](const ClipPlayer& p) { return p.clip(); }, [](ClipPlayer& p, ClipRef c) { p.setClip(c); });
  t.field("isLooping", &ClipPlayer::isLooping);
  t.field("prepareTime", &ClipPlayer::prepareTime);
  t.field("surface", &ClipPlayer::surface);
}

TRAINER_REGISTER(SoundSource) {
  enabledFlag(t);
  // The published name is "sound", the member is soundName.
  t.field("sound", &SoundSource::soundName);
  t.field("loop", &SoundSource::loop);
  t.field("playOnAwake", &SoundSource::playOnAwake);
}

TRAINER_REGISTER(ParticleEffect) { enabledFlag(t); }

TRAINER_REGISTER(MeshRenderer) {
  materialColours(t);
  t.property<std::string>(
      "mesh",
      [](const MeshRenderer& r) {
        return std::string(r.mesh == MeshRenderer::Mesh::SidesMask ? "sidesMask" : "sphere");
      },
      [](MeshRenderer& r, std::string s) {
        // Only the exact text "sidesMask" selects the mask. Any other text, a misspelt one
        // included, gives the sphere and reads back as "sphere".
        r.mesh = s == "sidesMask" ? MeshRenderer::Mesh::SidesMask : MeshRenderer::Mesh::Sphere;
      });
}

TRAINER_REGISTER(Renderer) { materialColours(t); }

TRAINER_REGISTER(SpriteRenderer) {
  materialColours(t);
  t.field("sprite", &SpriteRenderer::sprite);
}

// Unlike the other renderers here, it offers no material colours; its colours are the two ends of
// the line.
TRAINER_REGISTER(LineRenderer) {
  enabledFlag(t, "visible");
  t.field("startColor", &LineRenderer::startColor);
  t.field("endColor", &LineRenderer::endColor);
  t.field("width", &LineRenderer::width);
}

TRAINER_REGISTER(Collider) {
  enabledFlag(t);
  t.property<std::string>(
      "shape",
      [](const Collider& c) { return std::string(c.shape == Collider::Shape::Box ? "box" : "sphere"); },
      [](Collider& c, std::string s) {
        // The fallback is the box here: any text but "sphere" selects it, so "Sphere" with a
        // capital gives a box.
        c.shape = s == "sphere" ? Collider::Shape::Sphere : Collider::Shape::Box;
      });
  t.field("center", &Collider::center);
  t.field("size", &Collider::size);
  t.field("radius", &Collider::radius);
  t.field("isTrigger", &Collider::isTrigger);
}

TRAINER_REGISTER(Camera) {
  enabledFlag(t);
  t.field("isMain", &Camera::isMain);
}

// The strings are the names the types are registered under. A second template argument names a
// more general type, as Renderer is for MeshRenderer. Renderer also has an entry of its own, while
// Selectable appears only in that second place.
void registerPlatformTypes(TypeRegistry& types) {
  types.add<Transform>("Transform");
  types.add<PanelGroup>("PanelGroup");
  types.add<Button, Selectable>("Button");
  types.add<Toggle, Selectable>("Toggle");
  types.add<TextLabel>("TextLabel");
  types.add<ImagePanel>("ImagePanel");
  types.add<UiRect>("UiRect");
  types.add<UiCanvas>("UiCanvas");
  types.add<StackLayout>("StackLayout");
  types.add<ClipPlayer>("ClipPlayer");
  types.add<SoundSource>("SoundSource");
  types.add<ParticleEffect>("ParticleEffect");
  types.add<MeshRenderer, Renderer>("MeshRenderer");
  types.add<Renderer>("Renderer");
  types.add<SpriteRenderer, Renderer>("SpriteRenderer");
  types.add<LineRenderer, Renderer>("LineRenderer");
  types.add<Collider>("Collider");
  types.add<Camera>("Camera");
}

}  // namespace trainer

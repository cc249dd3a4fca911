/*
 * Takes its ray origin from the source event of PlayerEvents; until one arrives with an anchor,
 * update does nothing. Each update then casts twice, once for the point where the line ends and
 * once for the object under the pointer, and passes both to listeners such as Reticle. A touchpad
 * press acts on the object kept from the latest update and makes no new cast.
 */
#include "flow/Pointer.h"

#include "flow/Interactable.h"
#include "flow/PlayerEvents.h"
#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Pointer::awake() {
  PlayerEvents::ClassWide& events = PlayerEvents::events(host());
  listen(events.OnControllerSource(), [this](ControllerId c, SceneObject* o) { UpdateOrigin(c, o); });
  listen(events.OnTouchpadDown(), [this] { ProcessTouchpadDown(); });
}

void Pointer::start() { SetLineColor(); }

void Pointer::SetLineColor() {
  // The start colour stays as the scene set it, so the line fades out towards its end.
  if (m_LineRenderer) m_LineRenderer->endColor = Color{1, 1, 1, 0};
}

void Pointer::update() {
  if (!m_CurrentOrigin) return;
  const glm::vec3 end = UpdateLine();
  SceneObject* pointed = UpdatePointerStatus();
  m_CurrentObject = pointed;
  if (!pointerUpdate_.empty()) pointerUpdate_.fire(end, pointed);
}

glm::vec3 Pointer::UpdateLine() {
  const RaycastHit hit = CreateRaycast(m_EverythingMask);
  const glm::vec3 origin = m_CurrentOrigin->position();
  // Without a hit the line runs its full length: origin (0, 1, 0), forward (0, 0, 1) and
  // m_Distance 10 give an end of (0, 1, 10).
  glm::vec3 end = origin + m_CurrentOrigin->forward() * m_Distance;
  if (hit.collider) end = hit.point;
  if (m_LineRenderer) m_LineRenderer->points = {origin, end};
  return end;
}

SceneObject* Pointer::UpdatePointerStatus() {
  // This cast has its own mask, so the object it finds need not be the one the line ends on.
  const RaycastHit hit = CreateRaycast(m_InteractableMask);
  return hit.collider ? &hit.collider->object() : nullptr;
}

RaycastHit Pointer::CreateRaycast(LayerMask layer) const {
  if (!m_CurrentOrigin) return {};
  return host()
      .raycast(m_CurrentOrigin->position(), m_CurrentOrigin->forward(), m_Distance, layer)
      .value_or(RaycastHit{});
}

void Pointer::UpdateOrigin(ControllerId, SceneObject* controllerObject) {
  if (!controllerObject) return;  // no anchor wired at all
  m_CurrentOrigin = &controllerObject->transform();
  host().rig().publishPointerOrigin(*this, controllerObject);
  if (m_LineRenderer) m_LineRenderer->setEnabled(true);
}

void Pointer::ProcessTouchpadDown() {
  if (!m_CurrentObject) return;
  // An object in the mask without an Interactable is still reported to listeners, but a press does
  // nothing to it.
  if (auto* interactable = m_CurrentObject->getComponent<Interactable>()) interactable->Pressed();
}

TRAINER_REGISTER(Pointer) {
  t.field("m_Distance", &Pointer::m_Distance);
  t.field("m_LineRenderer", &Pointer::m_LineRenderer);
  t.field("m_EverythingMask", &Pointer::m_EverythingMask);
  t.field("m_InteractableMask", &Pointer::m_InteractableMask);
}

}  // namespace trainer

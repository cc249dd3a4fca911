/*
 * Moves on each pointer update and takes the closed sprite when an object comes with it, the open
 * one when that is null. Turning to the camera is left to lateUpdate, after the frame's updates
 * have placed the reticle.
 */
#include "flow/Reticle.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Reticle::awake() {
  if (m_Pointer)
    listen(m_Pointer->OnPointerUpdate(), [this](glm::vec3 p, SceneObject* o) { UpdateSprite(p, o); });
  // Looked up once, so a main camera chosen later is not picked up.
  m_Camera = host().mainCamera();
}

void Reticle::lateUpdate() {
  if (m_Camera) transform().lookAt(m_Camera->transform().position());
}

void Reticle::UpdateSprite(glm::vec3 point, SceneObject* hitObject) {
  transform().setPosition(point);
  if (m_circleRenderer) m_circleRenderer->sprite = hitObject ? m_ClosedSprite : m_OpenSprite;
}

TRAINER_REGISTER(Reticle) {
  t.field("m_Pointer", &Reticle::m_Pointer);
  t.field("m_circleRenderer", &Reticle::m_circleRenderer);
  t.field("m_OpenSprite", &Reticle::m_OpenSprite);
  t.field("m_ClosedSprite", &Reticle::m_ClosedSprite);
}

}  // namespace trainer

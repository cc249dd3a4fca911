#pragma once
#include <glm/glm.hpp>

#include "platform/Collider.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/HeadsetRuntime.h"
#include "platform/LineRenderer.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"
#include "platform/Transform.h"

namespace trainer {

// Casts a ray from the current input source, draws a line along it and reports where it ends
// and which interactable object it points at.
class Pointer : public Script {
 public:
  float m_Distance = 10.0f;
  Ref<LineRenderer> m_LineRenderer;
  LayerMask m_EverythingMask;
  LayerMask m_InteractableMask;
  // Where the pointer ends this frame and the interactable object it points at, if any.
  Sink<glm::vec3, SceneObject*> OnPointerUpdate() { return pointerUpdate_; }

  void awake() override;
  void start() override;
  void update() override;

  void SetLineColor();
  glm::vec3 UpdateLine();
  SceneObject* UpdatePointerStatus();
  // The hit record; its collider is null when nothing was hit.
  RaycastHit CreateRaycast(LayerMask layer) const;
  void UpdateOrigin(ControllerId controller, SceneObject* controllerObject);
  void ProcessTouchpadDown();

  Transform* currentOrigin() const { return m_CurrentOrigin.get(); }
  SceneObject* currentObject() const { return m_CurrentObject.get(); }

 private:
  Event<glm::vec3, SceneObject*> pointerUpdate_;
  Ref<Transform> m_CurrentOrigin;
  Ref<SceneObject> m_CurrentObject;
};

}  // namespace trainer

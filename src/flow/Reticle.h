#pragma once
#include <glm/glm.hpp>

#include "flow/Pointer.h"
#include "platform/Camera.h"
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/SpriteRenderer.h"

namespace trainer {

// Sits where the pointer's ray ends, faces the camera and closes while an object is pointed at.
class Reticle : public Script {
 public:
  Ref<Pointer> m_Pointer;
  Ref<SpriteRenderer> m_circleRenderer;
  Sprite m_OpenSprite;
  Sprite m_ClosedSprite;

  void awake() override;
  void lateUpdate() override;
  void UpdateSprite(glm::vec3 point, SceneObject* hitObject);

 private:
  Ref<Camera> m_Camera;
};

}  // namespace trainer

#pragma once
#include <map>

#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/HeadsetRuntime.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

class Host;

// Turns the headset runtime's state into three class-wide events: touchpad down and up, and
// the controller that is now the input source, with the object that anchors it.
class PlayerEvents : public Script {
 public:
  // Shared by every instance of the class (held by the host); only PlayerEvents fires them.
  class ClassWide {
   public:
    Sink<> OnTouchpadUp() { return touchpadUp_; }
    Sink<> OnTouchpadDown() { return touchpadDown_; }
    Sink<ControllerId, SceneObject*> OnControllerSource() { return controllerSource_; }

   private:
    friend class PlayerEvents;
    Event<> touchpadUp_;
    Event<> touchpadDown_;
    Event<ControllerId, SceneObject*> controllerSource_;
  };
  static ClassWide& events(Host& host);

  Ref<SceneObject> m_LeftAnchor;
  Ref<SceneObject> m_RightAnchor;
  Ref<SceneObject> m_HeadAnchor;

  void awake() override;
  void update() override;

  void PlayerFound() { m_InputActive = true; }
  void PlayerLost() { m_InputActive = false; }
  std::map<ControllerId, Ref<SceneObject>> CreateControllerSets() const;
  void CheckForController();
  void CheckInputSource();
  void Input();
  ControllerId UpdateSource(ControllerId check, ControllerId previous);

  bool inputActive() const { return m_InputActive; }

 private:
  std::map<ControllerId, Ref<SceneObject>> m_ControllerSets;
  ControllerId m_InputSource = ControllerId::None;
  ControllerId m_Controller = ControllerId::None;
  bool m_InputActive = true;
};

}  // namespace trainer

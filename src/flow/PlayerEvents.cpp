/*
 * Polls the headset each frame and turns changes into the class-wide events that Pointer listens
 * to. awake subscribes to the headset being put on and taken off, which switch m_InputActive, and
 * builds the map from controller to anchor. update checks the connected remotes, then the active
 * controller, then the touchpad, so a change of source is announced before a touchpad event of the
 * same frame.
 */
#include "flow/PlayerEvents.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

PlayerEvents::ClassWide& PlayerEvents::events(Host& host) { return host.classWide<ClassWide>(); }

void PlayerEvents::awake() {
  HeadsetRuntime& headset = host().headset();
  listen(headset.headsetPutOn(), [this] { PlayerFound(); });
  listen(headset.headsetTakenOff(), [this] { PlayerLost(); });
  m_ControllerSets = CreateControllerSets();
  host().rig().publishAnchors(*this, m_LeftAnchor.get(), m_RightAnchor.get(), m_HeadAnchor.get());
}

std::map<ControllerId, Ref<SceneObject>> PlayerEvents::CreateControllerSets() const {
  return {{ControllerId::LeftRemote, m_LeftAnchor},
          {ControllerId::RightRemote, m_RightAnchor},
          {ControllerId::Touchpad, m_HeadAnchor}};
}

void PlayerEvents::update() {
  // While input is inactive both stored sources keep their values, so putting the headset back on
  // announces a source only if one has changed.
  if (!m_InputActive) return;
  CheckForController();
  CheckInputSource();
  Input();
}

void PlayerEvents::CheckForController() {
  const HeadsetRuntime& headset = host().headset();
  ControllerId candidate = m_Controller;
  if (headset.rightRemoteConnected) candidate = ControllerId::RightRemote;
  // Checked second, so the left remote wins when both are connected.
  if (headset.leftRemoteConnected) candidate = ControllerId::LeftRemote;
  if (!headset.rightRemoteConnected && !headset.leftRemoteConnected) candidate = ControllerId::Touchpad;
  m_Controller = UpdateSource(candidate, m_Controller);
}

void PlayerEvents::CheckInputSource() {
  // Tracked apart from m_Controller but announced through the same event; when both change in one
  // frame, listeners hear this one last.
  m_InputSource = UpdateSource(host().headset().activeController, m_InputSource);
}

void PlayerEvents::Input() {
  const HeadsetRuntime& headset = host().headset();
  ClassWide& e = events(host());
  if (headset.touchpadDown && !e.touchpadDown_.empty()) e.touchpadDown_.fire();
  if (headset.touchpadUp && !e.touchpadUp_.empty()) e.touchpadUp_.fire();
}

// Fires the source event only on a change and returns the value for the caller to store. Both
// sources start at None, so the first real one is announced. A controller without an anchor gets
// the head anchor instead.
ControllerId PlayerEvents::UpdateSource(ControllerId check, ControllerId previous) {
  if (check == previous) return check;
  Ref<SceneObject> anchor;
  if (auto it = m_ControllerSets.find(check); it != m_ControllerSets.end()) anchor = it->second;
  if (!anchor) anchor = m_HeadAnchor;
  ClassWide& e = events(host());
  if (!e.controllerSource_.empty()) e.controllerSource_.fire(check, anchor.get());
  return check;
}

TRAINER_REGISTER(PlayerEvents) {
  t.field("m_LeftAnchor", &PlayerEvents::m_LeftAnchor);
  t.field("m_RightAnchor", &PlayerEvents::m_RightAnchor);
  t.field("m_HeadAnchor", &PlayerEvents::m_HeadAnchor);
}

}  // namespace trainer

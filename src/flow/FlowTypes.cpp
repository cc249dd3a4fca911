/*
 * Enters the flow scripts in a type registry, each under a fixed name. The describe functions
 * declared here are defined beside their classes and list the fields and methods a type offers;
 * registerFlowTypes then adds the types one by one. A new flow script needs its header, its
 * declaration and its add line here, besides the description in its own source.
 */
#include "flow/FlowTypes.h"

#include "flow/Async_Loading.h"
#include "flow/Async_Loading1.h"
#include "flow/AuthorOnly.h"
#include "flow/Backspace.h"
#include "flow/BlockOnOff.h"
#include "flow/CameraFollow.h"
#include "flow/CoolScript.h"
#include "flow/DontDestroy.h"
#include "flow/FadeInOut.h"
#include "flow/HeadTrackingDisabler.h"
#include "flow/Initializer.h"
#include "flow/Interactable.h"
#include "flow/KeyboardScript.h"
#include "flow/Loading_Button.h"
#include "flow/MenuHide.h"
#include "flow/MusicPlayerDND.h"
#include "flow/Page_Turner.h"
#include "flow/PlayerEvents.h"
#include "flow/Pointer.h"
#include "flow/Reticle.h"
#include "flow/SceneManger.h"
#include "flow/SphereFade.h"
#include "flow/SphereFade1.h"
#include "flow/SphereFadeFaster.h"
#include "flow/SpherePurger.h"
#include "flow/SubmitButton.h"
#include "flow/TextToPref.h"
#include "platform/TypeRegistry.h"

namespace trainer {

// Each in its type's own source.
void describe(TypeBuilder<Async_Loading>& t);
// The overloads differ only in the type argument of TypeBuilder, so their order does not matter,
// but they must stay in this namespace to match the definitions.
void describe(TypeBuilder<Async_Loading1>& t);
void describe(TypeBuilder<AuthorOnly>& t);
void describe(TypeBuilder<Backspace>& t);
void describe(TypeBuilder<BlockOnOff>& t);
void describe(TypeBuilder<CameraFollow>& t);
void describe(TypeBuilder<CoolScript>& t);
void describe(TypeBuilder<DontDestroy>& t);
void describe(TypeBuilder<FadeInOut>& t);
void describe(TypeBuilder<HeadTrackingDisabler>& t);
void describe(TypeBuilder<Initializer>& t);
void describe(TypeBuilder<Interactable>& t);
void describe(TypeBuilder<KeyboardScript>& t);
void describe(TypeBuilder<Loading_Button>& t);
void describe(TypeBuilder<MenuHide>& t);
void describe(TypeBuilder<MusicPlayerDND>& t);
void describe(TypeBuilder<Page_Turner>& t);
void describe(TypeBuilder<PlayerEvents>& t);
void describe(TypeBuilder<Pointer>& t);
void describe(TypeBuilder<Reticle>& t);
void describe(TypeBuilder<SceneManger>& t);
void describe(TypeBuilder<SphereFade>& t);
void describe(TypeBuilder<SphereFade1>& t);
void describe(TypeBuilder<SphereFadeFaster>& t);
void describe(TypeBuilder<SpherePurger>& t);
void describe(TypeBuilder<SubmitButton>& t);
void describe(TypeBuilder<TextToPref>& t);

// Nothing is added until this is called with the registry to fill. Types whose description is
// empty, such as AuthorOnly, are added like the others.
void registerFlowTypes(TypeRegistry& types) {
  // The name is a string literal apart from the class name, so renaming a class leaves its
  // registered name unchanged until the string is edited too.
  types.add<Async_Loading>("Async_Loading");
  types.add<Async_Loading1>("Async_Loading1");
  types.add<AuthorOnly>("AuthorOnly");
  types.add<Backspace>("Backspace");
  types.add<BlockOnOff>("BlockOnOff");
  types.add<CameraFollow>("CameraFollow");
  types.add<CoolScript>("CoolScript");
  types.add<DontDestroy>("DontDestroy");
  types.add<FadeInOut>("FadeInOut");
  types.add<HeadTrackingDisabler>("HeadTrackingDisabler");
  types.add<Initializer>("Initializer");
  types.add<Interactable>("Interactable");
  types.add<KeyboardScript>("KeyboardScript");
  types.add<Loading_Button>("Loading_Button");
  types.add<MenuHide>("MenuHide");
  types.add<MusicPlayerDND>("MusicPlayerDND");
  types.add<Page_Turner>("Page_Turner");
  types.add<PlayerEvents>("PlayerEvents");
  types.add<Pointer>("Pointer");
  types.add<Reticle>("Reticle");
  types.add<SceneManger>("SceneManger");
  types.add<SphereFade>("SphereFade");
  types.add<SphereFade1>("SphereFade1");
  types.add<SphereFadeFaster>("SphereFadeFaster");
  types.add<SpherePurger>("SpherePurger");
  types.add<SubmitButton>("SubmitButton");
  types.add<TextToPref>("TextToPref");
}

}  // namespace trainer

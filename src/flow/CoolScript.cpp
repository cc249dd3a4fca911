/*
 * Logs a fixed greeting from smurf, a method registered under that name.
 */
#include "flow/CoolScript.h"

#include "platform/TypeRegistry.h"

namespace trainer {

void CoolScript::smurf() { log("Hello World"); }

TRAINER_REGISTER(CoolScript) { t.method("smurf", &CoolScript::smurf); }

}  // namespace trainer

/*
 * Stores 89 as the restaurant score first, then asks the scene loader for the restaurant end
 * scene.
 */
#include "records/CheatScript.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void CheatScript::RunCheat() {
  prefs().setInt(keys::TamwickScore, 89);
  host().loader().loadScene("5. Tamwick End");
}

TRAINER_REGISTER(CheatScript) { t.method("RunCheat", &CheatScript::RunCheat); }

}  // namespace trainer

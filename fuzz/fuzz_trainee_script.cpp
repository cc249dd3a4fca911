// A trainee script, parsed whole, with every error formatted as the program prints it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "app/TraineeScript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trainer;
  std::vector<app::ScriptError> errors;
  const auto script = app::parseTraineeScript(fuzz::textOf(data, size), "fuzz.trainee", errors);
  for (const auto& e : errors) (void)app::formatScriptError(script.name, e);
  return 0;
}

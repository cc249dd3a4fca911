// The scene list and clip list of a content folder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "content/Content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trainer;
  // Static, so one folder serves all inputs of the process and each input only overwrites
  // scenes.json in it.
  static const fuzz::FuzzFolder folder(false);
  folder.write("scenes.json", fuzz::textOf(data, size));
  std::vector<content::Issue> issues;
  auto loaded = content::Content::load(folder.dir, issues);
  // Formatted before the result is tested, so the messages of a refused list are exercised too.
  for (const auto& issue : issues) (void)issue.format();
  if (loaded)
    for (const auto& issue : loaded->check()) (void)issue.format();
  return 0;
}

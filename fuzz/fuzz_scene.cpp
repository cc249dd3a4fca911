// A scene file: read and checked; when it checks clean, built on a host and run for a few
// frames, as the program would start it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "content/Content.h"
#include "platform/Host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trainer;
  static const fuzz::FuzzFolder folder(true);
  folder.write("scenes/input.json", fuzz::textOf(data, size));
  std::vector<content::Issue> issues;
  auto loaded = content::Content::load(folder.dir, issues);
  if (!loaded) return 0;
  bool clean = true;
  for (const auto& issue : loaded->check()) {
    (void)issue.format();
    if (issue.severity == content::Issue::Severity::Error) clean = false;
  }
  if (!clean) return 0;
  Host host;
  loaded->install(host);
  if (host.startScene(0))
    for (int i = 0; i < 4; ++i) host.runFrame(1.0 / 72);
  return 0;
}

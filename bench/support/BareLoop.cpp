/*
 * Hands out separately allocated counters through their base type, each tallying its own calls.
 */
#include "support/BareLoop.h"

namespace trainer::bench {

namespace {
struct Counter : Updatable {
  int calls = 0;
  void update() override { ++calls; }
};
}  // namespace

std::vector<std::unique_ptr<Updatable>> makeCounters(int count) {
  std::vector<std::unique_ptr<Updatable>> out;
  // Needs `count` >= 0: a negative one casts to a huge size and reserve throws.
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(std::make_unique<Counter>());
  return out;
}

}  // namespace trainer::bench

#pragma once
// The baseline of a frame: objects behind a virtual call, made in a file of their own so that the
// loop calling them cannot see their type and every call stays a real indirect call.
#include <memory>
#include <vector>

namespace trainer::bench {

struct Updatable {
  virtual ~Updatable() = default;
  virtual void update() = 0;
};

// `count` objects whose update counts its calls.
std::vector<std::unique_ptr<Updatable>> makeCounters(int count);

}  // namespace trainer::bench

#pragma once
// Scores move by fixed steps with no cap of their own; at the ends of their 32-bit range they
// stay put rather than wrap.
#include <cstdint>
#include <limits>

namespace trainer {

constexpr std::int32_t saturatingAdd(std::int32_t value, std::int32_t step) noexcept {
  const std::int64_t sum = std::int64_t{value} + step;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

}  // namespace trainer

/*
 * Numbers classes in the order they are first asked for, from two separate tables, each behind its
 * own lock and kept for the whole process.
 */
#include "platform/ComponentKind.h"

#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace trainer::detail {

ComponentKind kindOfClass(const std::type_info& type) {
  static std::mutex lock;
  static std::unordered_map<std::type_index, ComponentKind> kinds;
  const std::lock_guard<std::mutex> held(lock);
  // The size is read before the insertion, so the first class gets 1 and 0 stays free to mean no
  // kind yet.
  const auto [it, added] = kinds.try_emplace(type, static_cast<ComponentKind>(kinds.size() + 1));
  if (added && kinds.size() >= 0xFFFF) throw std::length_error("more component classes than kinds");
  return it->second;
}

std::size_t classWideIndex(const std::type_info& type) {
  static std::mutex lock;
  static std::unordered_map<std::type_index, std::size_t> indices;
  const std::lock_guard<std::mutex> held(lock);
  // Starts at 0, unlike the kinds; a class already listed keeps its index.
  return indices.try_emplace(type, indices.size()).first->second;
}

}  // namespace trainer::detail

/*
 * Keeps both value types in one sorted map, whose transparent comparison lets a string_view be
 * looked up without building a string.
 */
#include "platform/PrefStore.h"

namespace trainer {

std::int32_t MemoryPrefStore::getInt(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
  // get_if gives null when the key holds a string, so a mismatch reads as 0 instead of throwing.
  const auto* v = std::get_if<std::int32_t>(&it->second);
  return v ? *v : 0;
}

std::string MemoryPrefStore::getString(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return {};
  const auto* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string{};
}

bool MemoryPrefStore::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void MemoryPrefStore::setInt(std::string_view key, std::int32_t value) {
  // Replaces the whole variant: after an int is written over a string, getString returns an empty
  // string.
  values_.insert_or_assign(std::string(key), Value{value});
}

void MemoryPrefStore::setString(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), Value{std::string(value)});
}

void MemoryPrefStore::deleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

void MemoryPrefStore::deleteAll() { values_.clear(); }

std::vector<std::pair<std::string, PrefStore::Value>> MemoryPrefStore::entries() const {
  // A copy in the map's key order, unaffected by later writes.
  return {values_.begin(), values_.end()};
}

}  // namespace trainer

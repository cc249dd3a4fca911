#pragma once
// The persistent key-value store the scripts share across scenes and runs.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trainer {

class PrefStore {
 public:
  virtual ~PrefStore() = default;

  // An absent key, or a key holding the other type, reads as 0 or "".
  virtual std::int32_t getInt(std::string_view key) const = 0;
  virtual std::string getString(std::string_view key) const = 0;
  virtual bool hasKey(std::string_view key) const = 0;
  // Writing replaces both the value and its type.
  virtual void setInt(std::string_view key, std::int32_t value) = 0;
  virtual void setString(std::string_view key, std::string_view value) = 0;
  virtual void deleteKey(std::string_view key) = 0;
  virtual void deleteAll() = 0;

  using Value = std::variant<std::int32_t, std::string>;
  // Every key with its value, sorted by key; for dumps and tests.
  virtual std::vector<std::pair<std::string, Value>> entries() const = 0;

  // Whether what it is given outlives this process (a file, the page's storage); false for a
  // store in memory, and for one whose storage could not be used at all.
  virtual bool persistent() const { return false; }
  // Why some of what it was given since it opened is not kept; empty while all of it is, and
  // always for a store that never promised to keep anything.
  virtual std::string unkept() const { return {}; }
};

// Keeps everything in memory; serves unit tests and runs without a data directory.
class MemoryPrefStore : public PrefStore {
 public:
  std::int32_t getInt(std::string_view key) const override;
  std::string getString(std::string_view key) const override;
  bool hasKey(std::string_view key) const override;
  void setInt(std::string_view key, std::int32_t value) override;
  void setString(std::string_view key, std::string_view value) override;
  void deleteKey(std::string_view key) override;
  void deleteAll() override;
  std::vector<std::pair<std::string, Value>> entries() const override;

 protected:
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace trainer

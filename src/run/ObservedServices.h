#pragma once
// The store and the data files of a run, each wrapped so that what the run reads first and what it
// writes reach a RunObserver.
#include <memory>
#include <set>
#include <string>

#include "platform/Services.h"
#include "run/RunObserver.h"

namespace trainer::run {

// Services whose store and files report to `observer`, which must outlive them.
Services observed(Services services, RunObserver& observer);

class ObservedPrefStore : public PrefStore {
 public:
  ObservedPrefStore(std::unique_ptr<PrefStore> inner, RunObserver& observer)
      : inner_(std::move(inner)), observer_(observer) {}

  std::int32_t getInt(std::string_view key) const override { return inner_->getInt(key); }
  std::string getString(std::string_view key) const override { return inner_->getString(key); }
  bool hasKey(std::string_view key) const override { return inner_->hasKey(key); }
  void setInt(std::string_view key, std::int32_t value) override;
  void setString(std::string_view key, std::string_view value) override;
  void deleteKey(std::string_view key) override;
  void deleteAll() override;
  std::vector<std::pair<std::string, Value>> entries() const override { return inner_->entries(); }
  bool persistent() const override { return inner_->persistent(); }
  std::string unkept() const override { return inner_->unkept(); }

 private:
  std::unique_ptr<PrefStore> inner_;
  RunObserver& observer_;
};

class ObservedFileSystem : public FileSystem {
 public:
  ObservedFileSystem(std::unique_ptr<FileSystem> inner, RunObserver& observer)
      : inner_(std::move(inner)), observer_(observer) {}

  std::string dataPath() const override { return inner_->dataPath(); }
  bool exists(const std::string& path) const override;
  bool appendText(const std::string& path, const std::string& text) override;
  bool writeText(const std::string& path, const std::string& text) override;
  std::optional<std::vector<std::string>> readLines(const std::string& path) const override;
  std::optional<std::string> readText(const std::string& path) const override;
  std::optional<char> lastByte(const std::string& path) const override;
  void deleteFile(const std::string& path) override;
  std::unique_ptr<FileLock> lock(const std::string& path) override { return inner_->lock(path); }
  // The outbox's journal: what it holds decides only when forms are sent, never what a run does.
  std::unique_ptr<SharedFile> share(const std::string& path) override { return inner_->share(path); }

 private:
  void touch(const std::string& path) const;

  std::unique_ptr<FileSystem> inner_;
  RunObserver& observer_;
  mutable std::set<std::string, std::less<>> touched_;
};

}  // namespace trainer::run

/*
 * Wraps a run's store and files so that a change goes to the inner object first and is then told
 * to the observer. The first use of a file path through a reading, writing or deleting call also
 * hands over its contents as a seed, before that call has its effect. Reads of the store are
 * passed on without a report.
 */
#include "run/ObservedServices.h"

#include <utility>

namespace trainer::run {

Services observed(Services services, RunObserver& observer) {
  // Gaps are filled before wrapping, because the wrappers forward to their inner object without
  // testing for null.
  if (!services.prefs) services.prefs = std::make_unique<MemoryPrefStore>();
  if (!services.files) services.files = std::make_unique<MemoryFileSystem>();
  services.prefs = std::make_unique<ObservedPrefStore>(std::move(services.prefs), observer);
  services.files = std::make_unique<ObservedFileSystem>(std::move(services.files), observer);
  return services;
}

void ObservedPrefStore::setInt(std::string_view key, std::int32_t value) {
  inner_->setInt(key, value);
  observer_.event({RunEvent::Kind::StoreInt, std::string(key), 0, value, {}});
}

void ObservedPrefStore::setString(std::string_view key, std::string_view value) {
  inner_->setString(key, value);
  observer_.event({RunEvent::Kind::StoreString, std::string(key), 0, 0, std::string(value)});
}

void ObservedPrefStore::deleteKey(std::string_view key) {
  inner_->deleteKey(key);
  observer_.event({RunEvent::Kind::StoreDelete, std::string(key), 0, 0, {}});
}

void ObservedPrefStore::deleteAll() {
  inner_->deleteAll();
  observer_.event({RunEvent::Kind::StoreDeleteAll, {}, 0, 0, {}});
}

// Once per path: later calls return at the first line, so a seed is not replaced by what the run
// itself wrote.
void ObservedFileSystem::touch(const std::string& path) const {
  if (touched_.count(path)) return;
  touched_.insert(path);
  observer_.seed({path, inner_->readText(path)});
}

bool ObservedFileSystem::exists(const std::string& path) const {
  touch(path);
  return inner_->exists(path);
}

std::optional<std::vector<std::string>> ObservedFileSystem::readLines(const std::string& path) const {
  touch(path);
  return inner_->readLines(path);
}

std::optional<std::string> ObservedFileSystem::readText(const std::string& path) const {
  touch(path);
  return inner_->readText(path);
}

std::optional<char> ObservedFileSystem::lastByte(const std::string& path) const {
  touch(path);
  return inner_->lastByte(path);
}

bool ObservedFileSystem::appendText(const std::string& path, const std::string& text) {
  touch(path);
  // A failed append is not reported as an event, though its seed has already gone out.
  if (!inner_->appendText(path, text)) return false;
  observer_.event({RunEvent::Kind::FileAppend, path, 0, 0, text});
  return true;
}

bool ObservedFileSystem::writeText(const std::string& path, const std::string& text) {
  touch(path);
  if (!inner_->writeText(path, text)) return false;
  observer_.event({RunEvent::Kind::FileWrite, path, 0, 0, text});
  return true;
}

void ObservedFileSystem::deleteFile(const std::string& path) {
  touch(path);
  inner_->deleteFile(path);
  observer_.event({RunEvent::Kind::FileDelete, path, 0, 0, {}});
}

}  // namespace trainer::run

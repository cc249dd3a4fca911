#include "web/WebServices.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

// The browser side, in web/lib/services.js (linked with --js-library).
extern "C" {
int js_storage_available();
int js_storage_set(const char* key, const char* value, int length);
void js_storage_remove(const char* key);
char* js_storage_dump(const char* prefix);
void js_unkept_mark();
int js_unkept_take();
int js_fetch_start(const char* url, const char* body);
int js_fetch_poll(int id, int* status, char** error);
char* js_page_origin();
void js_fetch_forget(int id);
}

namespace trainer::web {

namespace {

constexpr const char* kPrefPrefix = "trainer/pref/";
constexpr const char* kFilePrefix = "trainer/file/";

// A text the page's JavaScript made, in memory this side frees.
std::string takeText(char* text) {
  if (!text) return {};
  std::string out(text);
  std::free(text);
  return out;
}

// The storage keys under `prefix` with their values; empty when there is no storage.
std::map<std::string, std::string> readStorage(const std::string& prefix) {
  std::map<std::string, std::string> out;
  char* dump = js_storage_dump(prefix.c_str());
  if (!dump) return out;
  const auto parsed = nlohmann::json::parse(takeText(dump), nullptr, false);
  if (!parsed.is_object()) return out;
  for (const auto& [key, value] : parsed.items())
    if (value.is_string()) out.emplace(key, value.get<std::string>());
  return out;
}

bool writeStorage(const std::string& key, const std::string& value) {
  return js_storage_set(key.c_str(), value.data(), static_cast<int>(value.size())) != 0;
}

std::string gStorageNote;
bool gRefused = false;  // the storage refused a write of this page

// The page's storage refused a write: this run is not kept, the trainee is told, and a mark is
// left for the next start to say so too.
void refused() {
  gRefused = true;
  gStorageNote = "This run could not be kept: the browser's storage is full or refuses the trainer's data";
  js_unkept_mark();
}

}  // namespace

const std::string& storageNote() { return gStorageNote; }

bool pageStorageAvailable() { return js_storage_available() != 0; }

PagePrefStore::PagePrefStore(std::string prefix, Log& log) : prefix_(std::move(prefix)), log_(log) {
  if (!pageStorageAvailable()) refused();
  for (const auto& [key, encoded] : readStorage(prefix_)) {
    if (encoded.empty()) continue;
    if (encoded[0] == 's') {
      values_[key] = encoded.substr(1);
    } else if (encoded[0] == 'i') {
      char* end = nullptr;
      const long value = std::strtol(encoded.c_str() + 1, &end, 10);
      if (end && *end == '\0' && encoded.size() > 1) values_[key] = static_cast<std::int32_t>(value);
    }
  }
}

// Once the storage has refused a value or a file, nothing more of this run goes in: a flag that
// would fit (the upload's guard) must not claim what the form or the values it belongs with could
// not.
void PagePrefStore::store(std::string_view key, const std::string& encoded) {
  if (gRefused) return;
  if (writeStorage(prefix_ + std::string(key), encoded)) return;
  refused();
  log_.write(fmt::format(
      "The page's storage refused the store key {}; this run's values last until the page closes", key));
}

void PagePrefStore::setInt(std::string_view key, std::int32_t value) {
  MemoryPrefStore::setInt(key, value);
  store(key, fmt::format("i{}", value));
}

void PagePrefStore::setString(std::string_view key, std::string_view value) {
  MemoryPrefStore::setString(key, value);
  store(key, fmt::format("s{}", value));
}

void PagePrefStore::deleteKey(std::string_view key) {
  MemoryPrefStore::deleteKey(key);
  js_storage_remove((prefix_ + std::string(key)).c_str());
}

void PagePrefStore::deleteAll() {
  // Keys written by an earlier page that this one could not read go too.
  for (const auto& [key, value] : readStorage(prefix_)) js_storage_remove((prefix_ + key).c_str());
  for (const auto& [key, value] : entries()) js_storage_remove((prefix_ + key).c_str());
  MemoryPrefStore::deleteAll();
}

bool PagePrefStore::persistent() const { return pageStorageAvailable(); }

std::string PagePrefStore::unkept() const { return gRefused ? gStorageNote : std::string(); }

PageFileSystem::PageFileSystem(std::string prefix, std::string dataPath, Log& log)
    : prefix_(std::move(prefix)), dataPath_(std::move(dataPath)), log_(log), files_(readStorage(prefix_)) {}

bool PageFileSystem::appendText(const std::string& path, const std::string& text) {
  std::string contents = files_.count(path) ? files_[path] : std::string();
  contents += text;
  return writeText(path, contents);
}

bool PageFileSystem::writeText(const std::string& path, const std::string& text) {
  // The copy in memory changes only once the storage holds the new text, so the two agree.
  if (!writeStorage(prefix_ + path, text)) {
    refused();
    log_.write(fmt::format("The page's storage refused the file {}", path));
    return false;
  }
  files_[path] = text;
  return true;
}

std::optional<std::vector<std::string>> PageFileSystem::readLines(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return splitLines(it->second);
}

std::optional<std::string> PageFileSystem::readText(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void PageFileSystem::deleteFile(const std::string& path) {
  files_.erase(path);
  js_storage_remove((prefix_ + path).c_str());
}

FetchWebClient::~FetchWebClient() {
  for (auto& [id, request] : pending_) {
    js_fetch_forget(id);
    request->finish(0, "cancelled: the web client was closed");
  }
}

std::shared_ptr<WebRequest> FetchWebClient::postForm(const std::string& url, const std::string& body) {
  auto request = std::make_shared<WebRequest>();
  if (url.empty()) {
    request->finish(0, "no upload endpoint set");
    return request;
  }
  pending_.emplace_back(js_fetch_start(url.c_str(), body.c_str()), request);
  return request;
}

void FetchWebClient::poll() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    int status = 0;
    char* error = nullptr;
    if (!js_fetch_poll(it->first, &status, &error)) {
      ++it;
      continue;
    }
    std::string message = takeText(error);
    // The browser tells a script nothing more about a refused request than this.
    if (!message.empty())
      message = fmt::format(
          "the browser refused the request: no answer, or the answer lacks CORS permission for this site "
          "({})",
          message);
    it->second->finish(status, std::move(message));
    it = pending_.erase(it);
  }
}

Services makePageServices(Log& log) {
  gStorageNote.clear();
  gRefused = false;
  if (js_unkept_take())
    gStorageNote = "The last run on this device could not be kept: the browser's storage refused it";
  if (!pageStorageAvailable())
    log.write("The page's storage is not available; the store and the results last until the page closes");
  Services s;
  s.prefs = std::make_unique<PagePrefStore>(kPrefPrefix, log);
  s.files = std::make_unique<PageFileSystem>(kFilePrefix, kPageDataPath, log);
  s.web = std::make_unique<FetchWebClient>();
  return s;
}

std::string pageResultsUrl() {
  const std::string origin = takeText(js_page_origin());
  return origin.empty() ? std::string() : origin + "/api/runs";
}

}  // namespace trainer::web

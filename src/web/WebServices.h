#pragma once
// The services of the browser build: the store, the data files and the outbox on the page's
// persistent storage (localStorage, whose writes are complete when the call returns, so a reload
// or a killed tab keeps them), and form posts by fetch.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/PrefStore.h"
#include "platform/Services.h"
#include "platform/WebClient.h"

namespace trainer::web {

// One key of the page's storage per store key: "<prefix><key>" holding "i<integer>" or "s<text>".
// Reads come from memory; each write goes to the storage before the call returns.
class PagePrefStore : public MemoryPrefStore {
 public:
  PagePrefStore(std::string prefix, Log& log);
  void setInt(std::string_view key, std::int32_t value) override;
  void setString(std::string_view key, std::string_view value) override;
  void deleteKey(std::string_view key) override;
  void deleteAll() override;
  bool persistent() const override;
  std::string unkept() const override;

 private:
  void store(std::string_view key, const std::string& encoded);
  std::string prefix_;
  Log& log_;
};

// One key of the page's storage per file: "<prefix><path>" holding the whole text.
class PageFileSystem : public FileSystem {
 public:
  PageFileSystem(std::string prefix, std::string dataPath, Log& log);
  std::string dataPath() const override { return dataPath_; }
  bool exists(const std::string& path) const override { return files_.count(path) != 0; }
  bool appendText(const std::string& path, const std::string& text) override;
  bool writeText(const std::string& path, const std::string& text) override;
  std::optional<std::vector<std::string>> readLines(const std::string& path) const override;
  std::optional<std::string> readText(const std::string& path) const override;
  void deleteFile(const std::string& path) override;

 private:
  std::string prefix_;
  std::string dataPath_;
  Log& log_;
  std::map<std::string, std::string> files_;
};

// Posts with the page's fetch; poll() collects the answers. A request the browser refuses (no
// answer, or an answer without CORS permission for the site) fails with a message saying so.
class FetchWebClient : public WebClient {
 public:
  ~FetchWebClient() override;
  std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) override;
  void poll() override;

 private:
  std::vector<std::pair<int, std::shared_ptr<WebRequest>>> pending_;
};

// Whether the page's storage takes writes; without it the services keep values in memory only
// and say so in the log once.
bool pageStorageAvailable();

// What the trainee must be told about the page's storage: that this run could not be kept, or
// (at a start) that the last one was not; empty when all is well.
const std::string& storageNote();

// The store, files and web client of the page. Storage keys start with "trainer/".
Services makePageServices(Log& log);

// The results service of the site the page came from ("https://host/api/runs"), or "" when the
// page was not served over http(s).
std::string pageResultsUrl();

// The data path the page's files are known by.
inline constexpr const char* kPageDataPath = "/data/";

}  // namespace trainer::web

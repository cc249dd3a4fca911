/*
 * Builds the program's services on disk, SQLite and curl, and opens a preference store that must
 * already exist. The callbacks made here hold the log by reference, so it must outlive the
 * services and stores that keep them.
 */
#include "native/NativeServices.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "native/CurlWebClient.h"
#include "native/DiskFileSystem.h"
#include "native/SqlitePrefStore.h"
#include "native/ThreadedOutbox.h"

namespace trainer {

Services makeServices(const Settings& settings, Log& log) {
  auto write = [&log](std::string_view line) { log.write(line); };
  Services s;
  s.files = std::make_unique<DiskFileSystem>(settings.dataDir);
  std::error_code ec;
  // A missing directory is only logged; the other services are still made.
  if (!std::filesystem::is_directory(settings.dataDir, ec))
    log.write(fmt::format("Data directory {} could not be created", settings.dataDir));
  s.prefs = std::make_unique<SqlitePrefStore>(settings.dataDir, write);
  s.web = std::make_unique<CurlWebClient>(CurlWebClient::Options{}, write);
  // A factory: no outbox exists until a caller asks for one.
  s.outbox = [](FileSystem& files, WebClient&, const std::string& endpoint,
                std::function<void(std::string_view)> outboxLog) -> std::unique_ptr<UploadOutbox> {
    return std::make_unique<ThreadedOutbox>(files, endpoint, std::move(outboxLog));
  };
  return s;
}

std::unique_ptr<PrefStore> openExistingPrefStore(const std::string& dataDir, Log& log, bool readOnly,
                                                 std::string& missing) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as present.
  // The name is joined to `dataDir` without adding a separator.
  if (!std::filesystem::exists(std::filesystem::symlink_status(dataDir + SqlitePrefStore::kFileName, ec))) {
    missing = fmt::format("no store in {} ({} is missing)", dataDir, SqlitePrefStore::kFileName);
    return nullptr;
  }
  return std::make_unique<SqlitePrefStore>(
      dataDir, [&log](std::string_view line) { log.write(line); }, SqlitePrefStore::Sync::Normal,
      readOnly ? SqlitePrefStore::Use::Read : SqlitePrefStore::Use::ReadWrite);
}

}  // namespace trainer

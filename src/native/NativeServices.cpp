#include "native/NativeServices.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "native/CurlWebClient.h"
#include "native/DiskFileSystem.h"
#include "native/SqlitePrefStore.h"
#include "native/ThreadedOutbox.h"

namespace trainer {

Services makeServices(const Settings& settings, Log& log, bool readOnly) {
  auto write = [&log](std::string_view line) { log.write(line); };
  Services s;
  s.files = std::make_unique<DiskFileSystem>(settings.dataDir);
  std::error_code ec;
  if (!std::filesystem::is_directory(settings.dataDir, ec))
    log.write(fmt::format("Data directory {} could not be created", settings.dataDir));
  s.prefs = std::make_unique<SqlitePrefStore>(
      settings.dataDir, write, SqlitePrefStore::Sync::Normal,
      readOnly ? SqlitePrefStore::Use::Read : SqlitePrefStore::Use::ReadWrite);
  s.web = std::make_unique<CurlWebClient>(CurlWebClient::Options{}, write);
  s.outbox = [](FileSystem& files, WebClient&, const std::string& endpoint,
                std::function<void(std::string_view)> outboxLog) -> std::unique_ptr<UploadOutbox> {
    return std::make_unique<ThreadedOutbox>(files, endpoint, std::move(outboxLog));
  };
  return s;
}

}  // namespace trainer

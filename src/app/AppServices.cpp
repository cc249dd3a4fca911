#include "app/AppServices.h"

#include <cstdlib>

namespace trainer::app {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::string resolveContentDir(const SettingFlags& flags) {
  if (flags.contentDir) return *flags.contentDir;
  if (auto v = env("TRAINER_CONTENT_DIR")) return *v;
  return TRAINER_DEFAULT_CONTENT_DIR;
}

OpenedServices openServices(const SettingFlags& flags) {
  OpenedServices out;
  std::string dir = flags.dataDir ? *flags.dataDir : env("TRAINER_DATA_DIR").value_or("");
  if (dir.empty()) {
    const std::string base = env("XDG_DATA_HOME").value_or(env("HOME").value_or(".") + "/.local/share");
    dir = base + "/trainer/";
  }
  if (dir.back() != '/') dir += '/';
  out.settings.dataDir = dir;
  out.settings.uploadUrl = flags.uploadUrl ? *flags.uploadUrl : env("TRAINER_UPLOAD_URL").value_or("");
  out.settings.contentDir = resolveContentDir(flags);
  out.services.prefs = std::make_unique<MemoryPrefStore>();
  out.services.files = std::make_unique<DiskFileSystem>(dir);
  auto web = std::make_unique<RecordingWebClient>(std::make_unique<OfflineWebClient>());
  out.web = web.get();
  out.services.web = std::move(web);
  return out;
}

}  // namespace trainer::app

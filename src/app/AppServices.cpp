#include "app/AppServices.h"

#include <ostream>

#include "native/NativeServices.h"

namespace trainer::app {

std::string resolveContentDir(const SettingsFlags& flags) {
  if (!flags.contentDir.empty()) return flags.contentDir;
  if (auto v = processEnv("TRAINER_CONTENT_DIR"); v && !v->empty()) return *v;
  return TRAINER_DEFAULT_CONTENT_DIR;
}

ServiceLog::ServiceLog(std::ostream& early) : early_(early) {
  log_.addSink([this](double time, std::string_view line) {
    if (host_)
      host_->write(line);
    else
      early_ << formatLogLine(time, line) << '\n';
  });
}

OpenedServices openServices(const SettingsFlags& flags, std::ostream& early, bool readOnly) {
  OpenedServices out;
  out.settings = resolveSettings(flags, resolveContentDir(flags));
  out.log = std::make_unique<ServiceLog>(early);
  out.services = makeServices(out.settings, out.log->log(), readOnly);
  out.store = dynamic_cast<SqlitePrefStore*>(out.services.prefs.get());
  return out;
}

std::string unkeptNote(const SqlitePrefStore* store) {
  if (!store || store->unkept().empty()) return {};
  return (store->persistent() ? "not everything of this run was kept: " : "nothing of this run was kept: ") +
         store->unkept();
}

}  // namespace trainer::app

/*
 * Finds the content folder, builds a run's settings and services, and words what the store did not
 * keep. The settings are resolved first because the services are made from them.
 */
#include "app/AppServices.h"

#include "native/NativeServices.h"

namespace trainer::app {

std::string resolveContentDir(const SettingsFlags& flags) {
  if (!flags.contentDir.empty()) return flags.contentDir;
  // An empty variable counts as unset and falls through to the default.
  if (auto v = processEnv("TRAINER_CONTENT_DIR"); v && !v->empty()) return *v;
  return TRAINER_DEFAULT_CONTENT_DIR;
}

OpenedServices openServices(const SettingsFlags& flags, Log& log) {
  OpenedServices out;
  out.settings = resolveSettings(flags, resolveContentDir(flags));
  out.services = makeServices(out.settings, log);
  return out;
}

std::string unkeptNote(const PrefStore& store) {
  const std::string unkept = store.unkept();
  if (unkept.empty()) return {};
  return (store.persistent() ? "not everything of this run was kept: " : "nothing of this run was kept: ") +
         unkept;
}

}  // namespace trainer::app

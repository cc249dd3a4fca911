/*
 * Settles each setting by asking the flag, then the environment, then a default where there is
 * one. firstGiven does the first two steps and returns an empty text when neither has a value,
 * which tells its callers to fall back. Variables are read through the EnvLookup passed in, so a
 * caller can supply its own.
 */
#include "native/SettingsResolver.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace trainer {

namespace {

// An empty path stays empty, as adding a separator would turn it into the root.
std::string withSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

std::string firstGiven(const std::string& flag, const EnvLookup& env, const char* name) {
  if (!flag.empty()) return flag;
  if (auto value = env(name); value && !value->empty()) return *value;
  return {};
}

// HOME wins over the password database, and with neither the current directory serves.
std::string homeDir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return ".";
}

}  // namespace

std::optional<std::string> processEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string defaultDataDir(const EnvLookup& env) {
  // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return withSeparator(*xdg) + "trainer/";
  return withSeparator(homeDir(env)) + ".local/share/trainer/";
}

std::string resolveDataDir(const SettingsFlags& flags, const EnvLookup& env) {
  std::string dir = firstGiven(flags.dataDir, env, "TRAINER_DATA_DIR");
  if (dir.empty()) dir = defaultDataDir(env);
  return withSeparator(std::move(dir));
}

Settings resolveSettings(const SettingsFlags& flags, const std::string& defaultContentDir,
                         const EnvLookup& env) {
  Settings s;
  s.dataDir = resolveDataDir(flags, env);
  std::error_code ec;
  // The error_code form reports failure without throwing, so settings come back even when the
  // folder cannot be made.
  std::filesystem::create_directories(s.dataDir, ec);

  s.uploadUrl = firstGiven(flags.uploadUrl, env, "TRAINER_UPLOAD_URL");
  s.contentDir = firstGiven(flags.contentDir, env, "TRAINER_CONTENT_DIR");
  if (s.contentDir.empty()) s.contentDir = defaultContentDir;
  return s;
}

}  // namespace trainer

/*
 * Defines the options that several subcommands share and the range check for their numbers. CLI11
 * keeps references to the variables passed in and writes them during the parse, so they must
 * outlive the calls made here. An option not given leaves its variable as it was, which makes the
 * initial values the defaults.
 */
#include "app/CommandOptions.h"

#include <fmt/format.h>

#include <cmath>

#include "native/CurlWebClient.h"

namespace trainer::app {

void addSettingOptions(CLI::App& cmd, SettingsFlags& flags, bool content, bool data) {
  // An option not added here is unknown to the subcommand, and the parse rejects it.
  if (content)
    cmd.add_option("--content", flags.contentDir,
                   "Content folder (default: TRAINER_CONTENT_DIR, else the bundled content)");
  if (data)
    cmd.add_option("--data-dir", flags.dataDir, "Persistent data directory (default: TRAINER_DATA_DIR)");
}

void addDatabaseOption(CLI::App& cmd, std::string& database) {
  cmd.add_option("--database", database,
                 "Results database: an SQLite file, or a postgresql:// address (default: TRAINER_DATABASE, "
                 "else results.sqlite3 in the data directory)");
}

std::string resultsDatabaseAddress(const std::string& database, const Settings& settings) {
  if (!database.empty()) return database;
  if (auto env = processEnv("TRAINER_DATABASE"); env && !env->empty()) return *env;
  // Joined without a separator, so dataDir must end in one: "/data/" gives
  // "/data/results.sqlite3".
  return settings.dataDir + "results.sqlite3";
}

// CLI11's own number checks let "nan" and "inf" through, and a frame rate or time scale far off
// the usual ones makes a run that never ends.
CLI::Validator finiteWithin(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        double value = 0;
        // NaN compares false with both limits, so only the isfinite test stops it. The limits
        // themselves pass. With 1 to 1000, "0" yields "0 is not a number from 1 to 1000"; an empty
        // result tells CLI11 the value is accepted.
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < low || value > high)
          return fmt::format("{} is not a number from {} to {}", text, low, high);
        return {};
      },
      fmt::format("NUMBER in [{} - {}]", low, high));
}

void addRunOptions(CLI::App& cmd, RunFlags& f) {
  addSettingOptions(cmd, f.settings, true, true);
  cmd.add_option("--upload-url", f.settings.uploadUrl, "Upload endpoint (default: TRAINER_UPLOAD_URL)");
  cmd.add_option("--fps", f.options.fps, "Frames a second")
      ->check(finiteWithin(1, 1000))
      ->capture_default_str();
  cmd.add_option("--time-scale", f.options.timeScale, "Scene seconds per real second")
      ->check(finiteWithin(0.001, 1000))
      ->capture_default_str();
  cmd.add_flag("--realtime", f.options.realtime, "Pace frames to the wall clock");
  cmd.add_option("--record", f.record,
                 "Write the run's recording to FILE, for `trainer replay` and the dashboard");
  cmd.add_flag("--author", f.author,
               "Show the controls for trainers and authors (the shortcut to the end, the log check)");
  cmd.add_option("--max-seconds", f.options.maxSeconds,
                 "Scene time limit of the run; reaching it fails a script")
      ->check(finiteWithin(0.001, 1e6))
      ->capture_default_str();
  cmd.add_option("--click-timeout", f.options.clickTimeout,
                 "Scene seconds a click, toggle or key waits for its control")
      ->check(finiteWithin(0.001, 1e6))
      ->capture_default_str();
  // Set before the option is added, since capture_default_str puts the value of that moment in the
  // help text. Milliseconds become seconds: 30000 would give 30.
  f.options.uploadWait = static_cast<double>(CurlWebClient::Options{}.totalTimeoutMs) / 1000.0;
  cmd.add_option("--upload-wait", f.options.uploadWait,
                 "Seconds the end of a run waits for uploads in flight (default: the request time-out)")
      ->check(finiteWithin(0, 3600))
      ->capture_default_str();
}

}  // namespace trainer::app

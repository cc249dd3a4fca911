/*
 * Adds the check subcommand, which runs the content check on the resolved folder with an
 * ffprobe-based media probe and returns its exit code.
 */
#include <memory>

#include "app/AppServices.h"
#include "app/Command.h"
#include "app/CommandOptions.h"
#include "content/Commands.h"
#include "native/FfprobeMediaProbe.h"

namespace trainer::app {

Command addCheckCommand(CLI::App& app) {
  // Shared, because CLI11 fills the flags during the parse, after this function has returned.
  auto flags = std::make_shared<SettingsFlags>();
  CLI::App* check = app.add_subcommand("check", "Validate every scene of the content; exit code 0 or 2");
  addSettingOptions(*check, *flags, true, false);
  return {check, [flags](std::ostream& out, std::ostream&) {
            return content::runCheck(resolveContentDir(*flags), out, FfprobeMediaProbe());
          }};
}

}  // namespace trainer::app

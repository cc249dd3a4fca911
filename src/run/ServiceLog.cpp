/*
 * Sends each service line to the attached host's log, or else to the early printer if one was
 * given.
 */
#include "run/ServiceLog.h"

#include <string_view>
#include <utility>

#include "platform/Host.h"

namespace trainer::run {

ServiceLog::ServiceLog(Print early) : early_(std::move(early)) {
  log_.addSink([this](double time, std::string_view line) {
    if (host_)
      host_->log().write(line);
    else if (early_)
      early_(formatLogLine(time, line));
  });
}

}  // namespace trainer::run

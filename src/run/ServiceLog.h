#pragma once
// The log the services are built on. Before a host exists its lines are printed as they come;
// once a host is attached they join the host's log, stamped with its time and passed to every
// sink it has (the screen, the log file, the page), as the host's own lines are.
#include <functional>
#include <string>

#include "platform/Log.h"

namespace trainer {
class Host;
}

namespace trainer::run {

// A whole line, "[   0.000] text", for a driver to print.
using Print = std::function<void(const std::string& line)>;

class ServiceLog {
 public:
  explicit ServiceLog(Print early);
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  Log& log() { return log_; }
  // The services may outlive their host inside its own destructor, so the link is cut (null)
  // before the host goes.
  void attach(Host* host) { host_ = host; }

 private:
  Print early_;
  Host* host_ = nullptr;
  Log log_;
};

}  // namespace trainer::run

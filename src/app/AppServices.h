#pragma once
// The settings and the real services a run of the program stands on.
#include <iosfwd>
#include <memory>
#include <string>

#include "native/SettingsResolver.h"
#include "native/SqlitePrefStore.h"
#include "platform/Host.h"

namespace trainer::app {

// The content folder: the flag, else TRAINER_CONTENT_DIR, else the bundled content. Unlike the
// full settings, it creates no data directory.
std::string resolveContentDir(const SettingsFlags& flags);

// Lines the services write before the host exists go straight to a stream; while a host is
// attached they join its log. The services may outlive the host inside its own destructor, so
// the link is cut before the host goes.
class ServiceLog {
 public:
  explicit ServiceLog(std::ostream& early);
  Log& log() { return log_; }
  void attach(Log* host) { host_ = host; }

 private:
  Log log_;
  Log* host_ = nullptr;
  std::ostream& early_;
};

struct OpenedServices {
  Settings settings;
  Services services;
  SqlitePrefStore* store = nullptr;  // owned by `services`
  std::unique_ptr<ServiceLog> log;   // must outlive `services`
};

// Resolves the settings and opens the store, files and web client of the data directory.
OpenedServices openServices(const SettingsFlags& flags, std::ostream& early, bool readOnly = false);

// What of the values written since it opened the store did not keep, and why: "nothing of this
// run was kept: ..." or "not everything of this run was kept: ...". Empty when it kept them all.
std::string unkeptNote(const SqlitePrefStore* store);

// Joins the service log to a host's log for as long as it lives; declare it after the host.
class AttachedLog {
 public:
  AttachedLog(ServiceLog& log, Host& host) : log_(log) { log_.attach(&host.log()); }
  ~AttachedLog() { log_.attach(nullptr); }
  AttachedLog(const AttachedLog&) = delete;
  AttachedLog& operator=(const AttachedLog&) = delete;

 private:
  ServiceLog& log_;
};

}  // namespace trainer::app

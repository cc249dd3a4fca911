#pragma once
// One run of the content on a host, as both drivers assemble it: the content loaded and checked,
// the service log, the host on the driver's own services, and the first scene.
#include <memory>
#include <optional>
#include <string>

#include "content/BundledTypes.h"
#include "platform/Services.h"
#include "run/Failure.h"
#include "run/ServiceLog.h"

namespace trainer {
class Host;
class TypeRegistry;
}  // namespace trainer

namespace trainer::content {
class Content;
}

namespace trainer::run {

class Run {
 public:
  // Lines the services write before the host exists go to `early`.
  explicit Run(Print early);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Loads the content folder and checks every scene, printing each error with `issues`. A folder
  // with errors is refused before anything runs, so no scene breaks half-way through the run.
  std::optional<Failure> load(const std::string& contentDir, const Print& issues,
                              const TypeRegistry& types = content::bundledTypes());
  // The log to build the services on.
  Log& serviceLog() { return serviceLog_.log(); }
  // After a load: the host on the driver's services, with the content installed and the service
  // log joined to the host's.
  Host& open(Services services, Settings settings);
  // Once open: the scene by name or build index, the first when empty.
  std::optional<Failure> start(const std::string& scene);

  Host& host() { return *host_; }
  bool isOpen() const { return host_ != nullptr; }
  const content::Content& content() const { return *content_; }

 private:
  // The host goes first, its scripts may still log as it goes, and its services write to the
  // service log: so the log, then the content, then the host.
  ServiceLog serviceLog_;
  std::unique_ptr<content::Content> content_;
  std::unique_ptr<Host> host_;
};

}  // namespace trainer::run

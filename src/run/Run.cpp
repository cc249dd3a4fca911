/*
 * Assembles a run in a fixed order: load() must succeed before open() builds the host and installs
 * the content, and start() needs that host.
 */
#include "run/Run.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "content/Content.h"
#include "platform/Host.h"
#include "run/SceneStart.h"

namespace trainer::run {

Run::Run(Print early) : serviceLog_(std::move(early)) {}

Run::~Run() {
  // Detached while the host still exists, so lines written during its destruction are not passed
  // on to it.
  serviceLog_.attach(nullptr);
  host_.reset();
}

std::optional<Failure> Run::load(const std::string& contentDir, const Print& issues,
                                 const TypeRegistry& types) {
  std::vector<content::Issue> found;
  content_ = content::Content::load(contentDir, found, types);
  if (content_) {
    auto more = content_->check();
    found.insert(found.end(), more.begin(), more.end());
  }
  int errors = 0;
  for (const auto& issue : found)
    if (issue.severity == content::Issue::Severity::Error) {
      issues(issue.format());
      ++errors;
    }
  // Issues below error severity are neither printed nor a reason to refuse. Content that did not
  // load is refused even with an error count of 0.
  if (content_ && !errors) return std::nullopt;
  content_.reset();
  return Failure{Failure::Kind::Content, fmt::format("the content in {} cannot be run", contentDir), errors};
}

Host& Run::open(Services services, Settings settings) {
  host_ = std::make_unique<Host>(std::move(services), std::move(settings));
  serviceLog_.attach(host_.get());
  content_->install(*host_);
  return *host_;
}

std::optional<Failure> Run::start(const std::string& scene) { return startScene(*host_, scene); }

}  // namespace trainer::run

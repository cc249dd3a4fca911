#include "content/Commands.h"

#include <fmt/format.h>

#include <charconv>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "content/Inspect.h"
#include "content/MediaCheck.h"
#include "platform/Host.h"
#include "platform/Log.h"

namespace trainer::content {

int runCheck(const std::string& dir, std::ostream& out, const MediaProbe& probe, const TypeRegistry& types) {
  std::vector<Issue> issues;
  auto content = Content::load(dir, issues, types);
  if (content) {
    auto more = content->check();
    issues.insert(issues.end(), more.begin(), more.end());
    auto media = checkMedia(dir, probe);
    issues.insert(issues.end(), media.begin(), media.end());
  }
  int errors = 0, warnings = 0;
  for (const Issue& issue : issues) {
    out << issue.format() << '\n';
    (issue.severity == Issue::Severity::Error ? errors : warnings)++;
  }
  out << fmt::format("{}: {} error{}, {} warning{}\n", escapeControls(dir), errors, errors == 1 ? "" : "s",
                     warnings, warnings == 1 ? "" : "s");
  return errors ? 2 : 0;
}

int runInspect(Host& host, const Content& content, const std::string& scene, bool json, std::ostream& out,
               std::ostream& err) {
  content.install(host);
  const SceneEntry* entry = host.loader().find(scene);
  int index = 0;
  if (const auto [end, ec] = std::from_chars(scene.data(), scene.data() + scene.size(), index);
      !entry && !scene.empty() && ec == std::errc() && end == scene.data() + scene.size())
    entry = host.loader().find(index);
  if (!entry) {
    err << escapeControls(fmt::format("no scene named or numbered \"{}\" in {}; its scenes: {}", scene,
                                      content.dir(), host.loader().listing()))
        << '\n';
    return 2;
  }
  // What the check logs is part of its report.
  std::vector<std::string> logged;
  Connection listening =
      host.log().connect([&logged](double, std::string_view line) { logged.emplace_back(line); });
  std::string error;
  const bool valid = !entry->validate || entry->validate(host, error);
  listening.reset();
  if (!valid) {
    for (const auto& line : logged) err << escapeControls(line) << '\n';
    err << escapeControls(fmt::format("scene \"{}\" could not be loaded: {}", entry->name, error)) << '\n';
    return 2;
  }
  host.startScene(*entry);
  out << inspect(host, content.types(), json);
  return 0;
}

}  // namespace trainer::content

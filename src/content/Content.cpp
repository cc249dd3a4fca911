#include "content/Content.h"

#include <fmt/format.h>

#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "content/JsonPosition.h"
#include "content/SceneFormat.h"
#include "platform/Fnv1a.h"
#include "platform/Host.h"
#include "platform/Log.h"

namespace trainer::content {

using detail::Json;

std::string Issue::format() const {
  std::string out = file;
  if (line > 0) {
    out += fmt::format(":{}", line);
    if (column > 0) out += fmt::format(":{}", column);
  }
  out += severity == Severity::Error ? ": error: " : ": warning: ";
  if (!objectPath.empty()) out += objectPath + ": ";
  // Bindings are named "onClick #2"; everything else is a field.
  if (!field.empty())
    out += fmt::format("{} '{}': ", field.find(" #") != std::string::npos ? "binding" : "field", field);
  out += message;
  return escapeControls(out);
}

struct Content::Impl {
  struct Scene {
    int index = 0;
    std::string name;
    double loadTime = 0;
    bool hasLoadTime = false;
    bool inModule = false;
    detail::SourceFile src;
    std::vector<Issue> readIssues;                  // the file could not be read or parsed
    std::shared_ptr<const detail::ScenePlan> plan;  // kept once the file checked clean
  };

  std::string dir;
  std::uint64_t digest = 0;
  std::vector<Scene> scenes;  // by build index
  std::deque<Clip> clips;     // stable addresses: scenes hold ClipRefs
  std::unordered_map<std::string, const Clip*> clipsByName;
  const TypeRegistry* types = nullptr;

  ClipRef clip(const std::string& name) const {
    auto it = clipsByName.find(name);
    return it == clipsByName.end() ? nullptr : it->second;
  }

  std::string pathOf(const std::string& relative) const {
    if (dir.empty()) return relative;
    return dir.back() == '/' ? dir + relative : dir + "/" + relative;
  }

  // A scene's plan, or null with its issues. The inputs never change, so a clean plan is kept.
  std::shared_ptr<const detail::ScenePlan> plan(std::size_t i, std::vector<Issue>& issues,
                                                bool withWarnings) {
    Scene& s = scenes[i];
    if (!s.readIssues.empty()) {
      issues.insert(issues.end(), s.readIssues.begin(), s.readIssues.end());
      return nullptr;
    }
    if (s.plan && !withWarnings) return s.plan;
    detail::IssueList list(s.src, withWarnings);
    const detail::ClipLookup lookup = [this](const std::string& name) { return clip(name); };
    // Only a full check looks at the layout: a scene's logic does not depend on it.
    auto plan = detail::planScene(s.src, lookup, *types, list, withWarnings);
    auto taken = list.take();
    issues.insert(issues.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    if (plan) s.plan = plan;
    return plan;
  }

  bool readList(detail::SourceFile& list, std::vector<Issue>& issues);
};

namespace {

const char* const kSceneList = "scenes.json";

std::string step(const std::string& pointer, const std::string& key) {
  return pointer + "/" + pointerStep(key);
}

}  // namespace

// The scene list and the clip list; false when either has an error.
bool Content::Impl::readList(detail::SourceFile& list, std::vector<Issue>& issues) {
  detail::IssueList out(list, true);
  const Json& doc = list.doc;
  auto finish = [&] {
    auto taken = out.take();
    issues.insert(issues.end(), taken.begin(), taken.end());
    return !out.hasErrors();
  };
  if (!doc.is_object()) {
    out.error("", "", "", "the scene list is a JSON object with \"scenes\" and \"clips\"");
    return finish();
  }
  for (const auto& [key, value] : doc.items())
    if (key != "scenes" && key != "clips")
      out.error(step("", key), "", "",
                fmt::format("unknown key '{}'; the scene list has scenes and clips", key));

  auto sceneList = doc.find("scenes");
  if (sceneList == doc.end() || !sceneList->is_array() || sceneList->empty()) {
    out.error(sceneList == doc.end() ? "" : "/scenes", "", "scenes", "needs a list of at least one scene");
  } else {
    std::unordered_map<int, std::string> indices;
    std::unordered_map<std::string, int> names;
    int highest = -1;
    for (std::size_t i = 0; i < sceneList->size(); ++i) {
      const Json& e = (*sceneList)[i];
      const std::string at = "/scenes/" + std::to_string(i);
      if (!e.is_object()) {
        out.error(at, "", "", fmt::format("scene {} of the list is not a JSON object", i + 1));
        continue;
      }
      Scene s;
      bool ok = true;
      for (const auto& [key, value] : e.items())
        if (key != "index" && key != "name" && key != "file" && key != "loadTime" && key != "inModule") {
          out.error(
              step(at, key), "", key,
              fmt::format("unknown key '{}'; a scene has index, name, file, loadTime and inModule", key));
          ok = false;
        }
      auto name = e.find("name");
      if (name == e.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        out.error(name == e.end() ? at : at + "/name", "", "name",
                  fmt::format("scene {} of the list needs a non-empty name", i + 1));
        continue;
      }
      s.name = name->get<std::string>();
      auto index = e.find("index");
      if (index == e.end() || !index->is_number_integer() || index->get<std::int64_t>() < 0 ||
          index->get<std::int64_t>() > 100000) {
        out.error(index == e.end() ? at : at + "/index", "", "index",
                  fmt::format("scene \"{}\" needs a build index, a whole number from 0", s.name));
        ok = false;
      } else {
        s.index = index->get<int>();
        highest = std::max(highest, s.index);
        if (auto [it, fresh] = indices.emplace(s.index, s.name); !fresh) {
          out.error(at + "/index", "", "index",
                    fmt::format("scene \"{}\": build index {} is also given to \"{}\"", s.name, s.index,
                                it->second));
          ok = false;
        }
      }
      if (auto [it, fresh] = names.emplace(s.name, static_cast<int>(i)); !fresh) {
        out.error(at + "/name", "", "name", fmt::format("two scenes are named \"{}\"", s.name));
        ok = false;
      }
      auto file = e.find("file");
      if (file == e.end() || !file->is_string()) {
        out.error(file == e.end() ? at : at + "/file", "", "file",
                  fmt::format("scene \"{}\" needs a file, a path in the content folder", s.name));
        ok = false;
      } else if (std::string why = detail::pathProblem(file->get<std::string>()); !why.empty()) {
        out.error(at + "/file", "", "file",
                  fmt::format("scene \"{}\": \"{}\" is {}", s.name, file->get<std::string>(), why));
        ok = false;
      } else {
        s.src.file = file->get<std::string>();
      }
      if (auto load = e.find("loadTime"); load != e.end()) {
        if (!load->is_number() || load->get<double>() < 0) {
          out.error(at + "/loadTime", "", "loadTime",
                    fmt::format("scene \"{}\": wants a load time in seconds, 0 or more", s.name));
          ok = false;
        } else {
          s.loadTime = load->get<double>();
          s.hasLoadTime = true;
        }
      }
      if (auto inModule = e.find("inModule"); inModule != e.end()) {
        if (!inModule->is_boolean()) {
          out.error(at + "/inModule", "", "inModule",
                    fmt::format("scene \"{}\": wants true or false", s.name));
          ok = false;
        } else {
          s.inModule = inModule->get<bool>();
        }
      }
      if (ok) scenes.push_back(std::move(s));
    }
    for (int k = 0; k <= highest; ++k)
      if (!indices.count(k))
        out.error("/scenes", "", "index",
                  fmt::format("no scene has build index {}; build indices run from 0 without gaps", k));
    std::sort(scenes.begin(), scenes.end(), [](const Scene& a, const Scene& b) { return a.index < b.index; });
  }

  if (auto clipList = doc.find("clips"); clipList != doc.end()) {
    if (!clipList->is_array())
      out.error("/clips", "", "clips", "clips are given as a list");
    else
      for (std::size_t i = 0; i < clipList->size(); ++i) {
        const Json& e = (*clipList)[i];
        const std::string at = "/clips/" + std::to_string(i);
        auto name = e.is_object() ? e.find("name") : e.end();
        if (!e.is_object() || name == e.end() || !name->is_string() ||
            name->get_ref<const std::string&>().empty()) {
          out.error(at, "", "name", fmt::format("clip {} of the list needs a non-empty name", i + 1));
          continue;
        }
        Clip clip;
        clip.name = name->get<std::string>();
        bool ok = true;
        for (const auto& [key, value] : e.items())
          if (key != "name" && key != "length" && key != "video") {
            out.error(step(at, key), "", key,
                      fmt::format("clip \"{}\": unknown key '{}'; a clip has name, length and video",
                                  clip.name, key));
            ok = false;
          }
        auto length = e.find("length");
        if (length == e.end() || !length->is_number()) {
          out.error(length == e.end() ? at : at + "/length", "", "length",
                    fmt::format("clip \"{}\" needs a length in seconds", clip.name));
          ok = false;
        } else if (!(length->get<double>() >= kShortestClip)) {
          // A player steps through a clip by frames; a clip shorter than the shortest frame (at
          // the program's highest frame rate) has no picture to show.
          out.error(at + "/length", "", "length",
                    fmt::format("clip \"{}\": its length {:g} s is less than {:g} s, one frame at 1000 "
                                "frames a second",
                                clip.name, length->get<double>(), kShortestClip));
          ok = false;
        } else {
          clip.length = length->get<double>();
        }
        if (auto video = e.find("video"); video != e.end()) {
          if (!video->is_string()) {
            out.error(at + "/video", "", "video",
                      fmt::format("clip \"{}\": the video is a path string", clip.name));
            ok = false;
          } else if (std::string why = detail::pathProblem(video->get<std::string>()); !why.empty()) {
            out.error(at + "/video", "", "video",
                      fmt::format("clip \"{}\": \"{}\" is {}", clip.name, video->get<std::string>(), why));
            ok = false;
          } else {
            clip.videoFile = video->get<std::string>();
          }
        }
        if (clipsByName.count(clip.name)) {
          out.error(at + "/name", "", "name", fmt::format("two clips are named \"{}\"", clip.name));
          continue;
        }
        if (!ok) continue;
        clips.push_back(std::move(clip));
        clipsByName.emplace(clips.back().name, &clips.back());
      }
  }
  return finish();
}

Content::Content(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Content::~Content() = default;

std::unique_ptr<Content> Content::load(const std::string& dir, std::vector<Issue>& issues,
                                       const TypeRegistry& types) {
  auto impl = std::make_unique<Impl>();
  impl->dir = dir;
  impl->types = &types;
  detail::SourceFile list;
  list.file = kSceneList;
  std::string why;
  if (!readContentFile(dir, kSceneList, list.text, why)) {
    Issue issue;
    issue.file = kSceneList;
    issue.message = fmt::format("cannot read {}: {}", impl->pathOf(kSceneList), why);
    issues.push_back(std::move(issue));
    return nullptr;
  }
  if (!detail::parse(list, issues) || !impl->readList(list, issues)) return nullptr;

  // A scene file shared by two entries is read once.
  std::unordered_map<std::string, std::size_t> read;
  for (std::size_t i = 0; i < impl->scenes.size(); ++i) {
    Impl::Scene& s = impl->scenes[i];
    if (auto it = read.find(s.src.file); it != read.end()) {
      s.src = impl->scenes[it->second].src;
      s.readIssues = impl->scenes[it->second].readIssues;
      continue;
    }
    read.emplace(s.src.file, i);
    if (!readContentFile(dir, s.src.file, s.src.text, why)) {
      Issue issue;
      issue.file = s.src.file;
      issue.message = fmt::format("cannot read the file of scene \"{}\": {}", s.name, why);
      s.readIssues.push_back(std::move(issue));
      continue;
    }
    detail::parse(s.src, s.readIssues);
  }
  // What the loader read, and nothing else: the media do not change what a run does.
  Fnv1a digest;
  digest.addField(kSceneList).addField(list.text);
  for (const auto& [file, at] : std::map<std::string, std::size_t>(read.begin(), read.end()))
    digest.addField(file).addField(impl->scenes[at].src.text);
  impl->digest = digest.value();
  return std::unique_ptr<Content>(new Content(std::move(impl)));
}

std::vector<Issue> Content::check() const {
  std::vector<Issue> issues;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < impl_->scenes.size(); ++i)
    if (seen.insert(impl_->scenes[i].src.file).second) impl_->plan(i, issues, true);
  return issues;
}

void Content::install(Host& host) const {
  Impl* impl = impl_.get();
  std::vector<SceneEntry> entries;
  for (std::size_t i = 0; i < impl->scenes.size(); ++i) {
    const Impl::Scene& s = impl->scenes[i];
    SceneEntry e;
    e.buildIndex = s.index;
    e.name = s.name;
    if (s.hasLoadTime) e.loadTime = s.loadTime;
    e.inModule = s.inModule;
    // The host validates, then builds at once; the plan passes between the two.
    auto pending = std::make_shared<std::shared_ptr<const detail::ScenePlan>>();
    e.validate = [impl, i, pending](Host& h, std::string& error) {
      std::vector<Issue> issues;
      auto plan = impl->plan(i, issues, false);
      if (plan) {
        *pending = std::move(plan);
        return true;
      }
      int errors = 0;
      for (const Issue& issue : issues)
        if (issue.severity == Issue::Severity::Error) {
          h.log().write(issue.format());
          ++errors;
        }
      error = fmt::format("{} error{} in {}", errors, errors == 1 ? "" : "s", impl->scenes[i].src.file);
      return false;
    };
    e.build = [impl, i, pending](Host& h) {
      auto plan = std::exchange(*pending, nullptr);
      if (!plan) {
        std::vector<Issue> ignored;
        plan = impl->plan(i, ignored, false);
      }
      if (plan) detail::buildScene(*plan, h);
    };
    entries.push_back(std::move(e));
  }
  host.loader().setScenes(std::move(entries));
}

ClipRef Content::clip(const std::string& name) const { return impl_->clip(name); }

std::uint64_t Content::digest() const { return impl_->digest; }

const std::string& Content::dir() const { return impl_->dir; }
const TypeRegistry& Content::types() const { return *impl_->types; }

}  // namespace trainer::content

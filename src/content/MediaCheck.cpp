/*
 * Checks that the media files named by a content folder exist inside it and that videos last as
 * long as their clips say. The scene list is read again from disk, its clips' videos are measured
 * by a prober on several threads, and the results are reported in clip order. Then the object tree
 * of each listed scene file is searched for sounds. Entries of the wrong shape are passed over
 * without a message. Issues are gathered per source file and appended to one result.
 */
#include "content/MediaCheck.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unordered_set>

#include "content/JsonPosition.h"
#include "content/SceneFormat.h"

namespace trainer::content {

namespace fs = std::filesystem;
using detail::Json;

namespace {

// What is wrong with the file at `relative` (empty when it is a regular file inside `root`), and
// its resolved path.
std::string fileProblem(const fs::path& root, const std::string& relative, fs::path& resolved) {
  std::error_code ec;
  const fs::path full = root / relative;
  const fs::file_status status = fs::status(full, ec);
  if (!fs::exists(status))
    return relative.rfind("media/", 0) == 0 ? "missing; the stand-in media is made by scripts/gen-media"
                                            : "missing";
  // Links are resolved first, so the prefix test below looks at where the file really lies.
  resolved = fs::canonical(full, ec);
  // The added slash keeps a neighbour out: /data/content2/a.mp4 begins with /data/content but not
  // with /data/content/.
  const std::string inside = root.native() + "/";
  if (ec || resolved.native().rfind(inside, 0) != 0) return "a link that leads out of the content folder";
  if (fs::is_directory(status)) return "a directory, not a file";
  if (!fs::is_regular_file(status)) return "not a regular file";
  return {};
}

// A video to ask ffprobe about, and what it answered.
struct VideoJob {
  std::string pointer, clip;
  double length = 0;
  fs::path file;
  // While probing, only the thread that drew this job's index writes its facts and answer, so no
  // lock is needed.
  VideoFacts facts;
  MediaProbe::Answer answer = MediaProbe::Answer::NoProber;
};

// A prober takes tens of milliseconds a file, so a folder's videos are asked about side by side.
void probeAll(const MediaProbe& probe, std::vector<VideoJob>& jobs) {
  // The shared counter hands out each index once, and a thread that finishes early simply draws
  // the next.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < jobs.size();)
      jobs[i].answer = probe.probeVideo(jobs[i].file.string(), jobs[i].facts);
  };
  // hardware_concurrency may return 0, hence the floor of 1. The count includes the calling
  // thread: three videos on a 16-core machine give 3, so two threads are started. Without videos
  // it is 0 and `work` returns at once.
  const std::size_t count =
      std::min<std::size_t>({jobs.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  // After the joins the answers can be read without further synchronisation.
  for (auto& t : threads) t.join();
}

void report(const MediaProbe& probe, const VideoJob& job, detail::IssueList& out) {
  // Without a prober nothing is known about the video, so no message is made.
  if (job.answer == MediaProbe::Answer::NoProber) return;
  if (job.answer == MediaProbe::Answer::Unreadable) {
    out.warning(job.pointer, "", "video",
                fmt::format("clip \"{}\": {} finds no video with a duration in it", job.clip, probe.name()));
    return;
  }
  // A rate the prober cannot tell is taken as film's.
  const double frame = 1.0 / (job.facts.frameRate > 0 ? job.facts.frameRate : 24.0);
  // One frame of difference is allowed, plus a little for rounding. At 25 frames a second that is
  // 0.04 s: for a 10 s clip, 10.03 s passes and 10.05 s draws a warning.
  if (std::fabs(job.facts.duration - job.length) > frame + 1e-6)
    out.warning(
        job.pointer, "", "video",
        fmt::format("clip \"{}\": the video lasts {:.3f} s, the clip's length is {:g} s; the timeline "
                    "uses the length",
                    job.clip, job.facts.duration, job.length));
}

// Goes through one list of objects and calls itself for their children. `pointer` follows the
// place in the JSON and `prefix` the names above, as in "Canvas/", so a message has both.
void checkSounds(const fs::path& root, const Json& objects, const std::string& pointer,
                 const std::string& prefix, detail::IssueList& out) {
  if (!objects.is_array()) return;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Json& object = objects[i];
    // An object without a name is passed over together with its children, since no path could be
    // given for them.
    if (!object.is_object() || !object.contains("name") || !object["name"].is_string()) continue;
    const std::string at = pointer + "/" + std::to_string(i);
    const std::string path = prefix + object["name"].get<std::string>();
    if (auto components = object.find("components"); components != object.end() && components->is_array())
      for (std::size_t c = 0; c < components->size(); ++c) {
        const Json& component = (*components)[c];
        if (!component.is_object() || component.value("type", "") != "SoundSource") continue;
        auto fields = component.find("fields");
        if (fields == component.end() || !fields->is_object()) continue;
        auto sound = fields->find("sound");
        if (sound == fields->end() || !sound->is_string()) continue;
        const std::string name = sound->get<std::string>();
        const std::string field = at + "/components/" + std::to_string(c) + "/fields/sound";
        // The text of the path is judged before the disk is touched: joining an absolute path to
        // the root would replace the root.
        std::string why = detail::pathProblem(name);
        fs::path resolved;
        if (why.empty()) why = fileProblem(root, name, resolved);
        if (!why.empty()) out.error(field, path, "sound", fmt::format("\"{}\" is {}", name, why));
      }
    if (auto children = object.find("children"); children != object.end())
      checkSounds(root, *children, at + "/children", path + "/", out);
  }
}

bool readSource(const fs::path& root, detail::SourceFile& src) {
  std::vector<Issue> ignored;  // the load has reported these
  std::string why;
  return readContentFile(root.string(), src.file, src.text, why) && detail::parse(src, ignored);
}

void take(detail::IssueList& list, std::vector<Issue>& issues) {
  // `take` sorts the issues of one source file; appending list by list keeps the files apart.
  auto taken = list.take();
  issues.insert(issues.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

}  // namespace

std::vector<Issue> checkMedia(const std::string& dir, const MediaProbe& probe) {
  std::vector<Issue> issues;
  std::error_code ec;
  // Must be canonical, because `fileProblem` compares it as a prefix with canonical paths.
  const fs::path root = fs::canonical(dir, ec);
  detail::SourceFile list;
  list.file = "scenes.json";
  if (ec || !readSource(root, list) || !list.doc.is_object()) return issues;

  std::vector<VideoJob> videos;
  detail::IssueList out(list, true);
  if (auto clips = list.doc.find("clips"); clips != list.doc.end() && clips->is_array())
    for (std::size_t i = 0; i < clips->size(); ++i) {
      const Json& clip = (*clips)[i];
      if (!clip.is_object()) continue;
      auto name = clip.find("name"), length = clip.find("length"), video = clip.find("video");
      if (name == clip.end() || !name->is_string() || length == clip.end() || !length->is_number() ||
          video == clip.end() || !video->is_string() ||
          !detail::pathProblem(video->get<std::string>()).empty())
        continue;
      const std::string pointer = "/clips/" + std::to_string(i) + "/video";
      const std::string file = video->get<std::string>(), clipName = name->get<std::string>();
      fs::path resolved;
      if (std::string why = fileProblem(root, file, resolved); !why.empty())
        out.error(pointer, "", "video", fmt::format("clip \"{}\": \"{}\" is {}", clipName, file, why));
      else
        videos.push_back(
            {pointer, clipName, length->get<double>(), resolved, {}, MediaProbe::Answer::NoProber});
    }
  probeAll(probe, videos);
  // Reporting waits until the threads are done, so the issue list is used by one thread only.
  for (const VideoJob& job : videos) report(probe, job, out);
  take(out, issues);

  std::unordered_set<std::string> seen;
  if (auto scenes = list.doc.find("scenes"); scenes != list.doc.end() && scenes->is_array())
    for (const Json& scene : *scenes) {
      if (!scene.is_object() || !scene.contains("file") || !scene["file"].is_string()) continue;
      detail::SourceFile src;
      src.file = scene["file"].get<std::string>();
      // A file that several scenes name is checked once, so its messages do not repeat.
      if (!detail::pathProblem(src.file).empty() || !seen.insert(src.file).second || !readSource(root, src) ||
          !src.doc.is_object())
        continue;
      // Each scene file gets its own list, because pointers are turned into lines of that file's
      // text.
      detail::IssueList sounds(src, true);
      if (auto objects = src.doc.find("objects"); objects != src.doc.end())
        checkSounds(root, *objects, "/objects", "", sounds);
      take(sounds, issues);
    }
  return issues;
}

}  // namespace trainer::content

#pragma once
// Scene content from data files: the scene list, the clips and one file per scene, read, checked
// and built through the type registry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/BundledTypes.h"
#include "platform/ClipPlayer.h"

namespace trainer {
class Host;
class TypeRegistry;
struct ValueType;
}  // namespace trainer

namespace trainer::content {

struct Issue {
  enum class Severity { Error, Warning };
  Severity severity = Severity::Error;
  std::string file;          // path relative to the content folder, e.g. "scenes/restaurant.json"
  int line = 0, column = 0;  // 0 when unknown
  std::string objectPath;    // "Canvas/1/B", empty when not about an object
  std::string field;         // field or binding, empty when not about one
  std::string message;
  // "scenes/x.json:12:5: error: Canvas/1/B: field 'clip': no clip named \"7B 2\""
  std::string format() const;
};

// A loaded content folder: the scene list, the clips and the parsed scene files.
class Content {
 public:
  ~Content();
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;

  // Reads dir/scenes.json (scene list and clip list) and the scene files it names; the scenes are
  // checked and built with `types`, which must outlive the Content. Null, with errors in `issues`,
  // when the folder cannot be used at all.
  static std::unique_ptr<Content> load(const std::string& dir, std::vector<Issue>& issues,
                                       const TypeRegistry& types = bundledTypes());
  // Validates every scene file without creating anything; errors and warnings, in file order.
  std::vector<Issue> check() const;
  // Gives the host the scene list; each entry validates its file before the old scene goes (a
  // scene with errors logs them and leaves the current scene running) and builds through the
  // type registry. The Content must outlive the host's use of it.
  void install(Host& host) const;
  ClipRef clip(const std::string& name) const;  // nullptr when unknown
  const std::string& dir() const;
  // The content's version: a digest of the scene list and the scene files as they were read.
  std::uint64_t digest() const;
  const TypeRegistry& types() const;

  struct Impl;

 private:
  explicit Content(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "PanelGroup", "list of Clip", "integer": names the wanted type of a field or an argument, as the
// content's messages do, with the names of `types`.
std::string describe(const ValueType& type, const TypeRegistry& types = bundledTypes());

// The shortest clip: one frame at the highest frame rate a run takes.
inline constexpr double kShortestClip = 0.001;

// Content files are plain files of at most this size.
inline constexpr std::uintmax_t kMaxContentFileBytes = 8 * 1024 * 1024;

// Reads the file `relative` (a relative path that stays in the folder) of the content folder
// `dir`, as the loader reads its own: a plain file of at most kMaxContentFileBytes whose path,
// links followed, lies inside the folder. False with the reason in `why` ("it leads outside the
// content folder").
bool readContentFile(const std::string& dir, const std::string& relative, std::string& out, std::string& why);

}  // namespace trainer::content

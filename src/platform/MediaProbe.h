#pragma once
// What the content checker asks of a clip's video file. The probing itself is a backend's: it
// runs another program, which only the native build may.
#include <string>

namespace trainer {

struct VideoFacts {
  double duration = 0;   // seconds
  double frameRate = 0;  // frames a second, 0 when unknown
  int width = 0, height = 0;
};

class MediaProbe {
 public:
  enum class Answer {
    Read,        // the facts are filled in
    Unreadable,  // the prober finds no video with a duration in the file
    NoProber,    // nothing can be asked: the prober is not installed, or there is none
  };
  virtual ~MediaProbe() = default;
  // How a message names the prober ("ffprobe").
  virtual std::string name() const = 0;
  // About the video at `path`, a regular file the caller has found inside the content folder.
  // Safe to call from several threads at once.
  virtual Answer probeVideo(const std::string& path, VideoFacts& facts) const = 0;
};

// Asks nothing: every answer is NoProber, so only the files' presence is checked.
class NoMediaProbe : public MediaProbe {
 public:
  std::string name() const override { return "no prober"; }
  Answer probeVideo(const std::string&, VideoFacts&) const override { return Answer::NoProber; }
};

}  // namespace trainer

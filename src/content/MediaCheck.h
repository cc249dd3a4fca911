#pragma once
// The media files a content folder names: each clip's video and each SoundSource's sound must be
// a regular file inside the folder, and a video should last as long as its clip's declared length
// (checked when ffprobe is installed; the timeline always uses the declared length).
#include <string>
#include <vector>

#include "content/Content.h"

namespace trainer::content {

struct VideoFacts {
  double duration = 0;   // seconds
  double frameRate = 0;  // frames a second, 0 when unknown
  int width = 0, height = 0;
};

enum class Probe { Read, Unreadable, NoProber };

// Asks ffprobe about the video at `path`, a regular file the caller has found inside the folder.
// NoProber when ffprobe cannot be run; Unreadable when it finds no video with a duration.
Probe probeVideo(const std::string& path, VideoFacts& facts);

// Errors for media files that are missing, not regular files, or outside the folder; warnings
// for videos whose duration is off their clip's length by more than a frame. For a folder whose
// scene list has loaded; what the load already reported is not repeated.
std::vector<Issue> checkMedia(const std::string& dir);

}  // namespace trainer::content

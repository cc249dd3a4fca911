#pragma once
// The media files a content folder names: each clip's video and each SoundSource's sound must be
// a regular file inside the folder, and a video should last as long as its clip's declared length
// (checked when a media prober can tell; the timeline always uses the declared length).
#include <string>
#include <vector>

#include "content/Content.h"
#include "platform/MediaProbe.h"

namespace trainer::content {

// Errors for media files that are missing, not regular files, or outside the folder; warnings
// for videos whose duration is off their clip's length by more than a frame. For a folder whose
// scene list has loaded; what the load already reported is not repeated.
std::vector<Issue> checkMedia(const std::string& dir, const MediaProbe& probe);

}  // namespace trainer::content

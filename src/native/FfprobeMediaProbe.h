#pragma once
// Asks ffprobe about a video file, without a shell; NoProber when ffprobe cannot be started.
#include <string>

#include "platform/MediaProbe.h"

namespace trainer {

class FfprobeMediaProbe : public MediaProbe {
 public:
  std::string name() const override { return "ffprobe"; }
  Answer probeVideo(const std::string& path, VideoFacts& facts) const override;
};

}  // namespace trainer

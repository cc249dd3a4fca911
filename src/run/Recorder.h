#pragma once
// Writes a run down as it goes: what it began with, every frame's time and input, and what it did,
// closed by the digest of its outcome.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "run/Recording.h"
#include "run/RunObserver.h"

namespace trainer {
class Host;
}

namespace trainer::run {

class Recorder : public RunObserver {
 public:
  // The services with their store and files reporting here; the recorder must outlive them.
  Services observe(Services services);
  // Just before the start scene: `facts` gives the content's digest, the scene asked for and the
  // driver; the host gives the rest, the store as it stands among it.
  void begin(Host& host, RecordingFacts facts);
  bool recording() const { return writer_.has_value(); }
  // The recording's bytes, closed with the outcome of what the run wrote; the recorder is done.
  std::string finish();

  std::uint64_t frames() const { return writer_ ? writer_->frames() : 0; }
  std::size_t size() const { return writer_ ? writer_->size() : 0; }

  void seed(FileSeed seed) override;
  void event(RunEvent event) override;
  void started() override;
  void frameEnded(double seconds, const FrameInput& input) override;

 private:
  void flushSeeds();
  void flushEvents();

  std::optional<RecordingWriter> writer_;
  std::vector<FileSeed> seeds_;   // since the latest frame; written before it
  std::vector<RunEvent> events_;  // since the latest frame; written after it
  OutcomeDigest outcome_;
};

}  // namespace trainer::run

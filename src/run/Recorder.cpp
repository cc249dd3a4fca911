/*
 * Collects seeds and events between frames and hands them to the writer around each frame: seeds,
 * then the frame, then events. A replay thus meets a file's contents before the frame that read
 * them. Events that come before `begin` are dropped, while seeds wait for the writer.
 */
#include "run/Recorder.h"

#include <utility>

#include "platform/Host.h"
#include "run/ObservedServices.h"

namespace trainer::run {

Services Recorder::observe(Services services) { return observed(std::move(services), *this); }

void Recorder::begin(Host& host, RecordingFacts facts) {
  facts.dataPath = host.files().dataPath();
  facts.timeScale = host.timeScale();
  facts.authorMode = host.settings().authorMode;
  facts.store = host.prefs().entries();
  writer_.emplace(facts);
  events_.clear();
}

void Recorder::seed(FileSeed seed) { seeds_.push_back(std::move(seed)); }

void Recorder::event(RunEvent event) {
  if (!writer_) return;
  outcome_.event(event);
  events_.push_back(std::move(event));
}

void Recorder::flushSeeds() {
  for (const FileSeed& s : seeds_) writer_->seed(s);
  seeds_.clear();
}

void Recorder::flushEvents() {
  for (const RunEvent& e : events_) writer_->event(e);
  events_.clear();
}

void Recorder::started() {
  if (!writer_) return;
  flushSeeds();
  writer_->start();
  flushEvents();
}

void Recorder::frameEnded(double seconds, const FrameInput& input) {
  if (!writer_) return;
  flushSeeds();
  writer_->frame(seconds, input);
  flushEvents();
}

std::string Recorder::finish() {
  // With no recording open the result is empty. What came after the latest frame is still written
  // before the outcome closes the bytes.
  if (!writer_) return {};
  flushSeeds();
  flushEvents();
  std::string bytes = writer_->finish(outcome_.value());
  writer_.reset();
  return bytes;
}

}  // namespace trainer::run

#pragma once
// The outbox over the data directory's files and a web client: forms go out oldest first, one
// request at a time; a form that fails waits a growing pause while the ones behind it still go.
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/UploadOutbox.h"
#include "platform/WebClient.h"

namespace trainer {

struct OutboxLine {
  std::string id, body;
};

// The lines of an outbox file: "identity TAB form" each, or (as older versions wrote it) the
// form alone, whose identity is then made from its text and its place among equal forms. A
// repeated identity is read once.
std::vector<OutboxLine> parseOutbox(const std::vector<std::string>& lines);

class OutboxDelivery : public UploadOutbox {
 public:
  struct Options {
    double firstPause = 5;      // seconds before a failed form is tried again
    double longestPause = 300;  // the pause doubles with each failure up to this
  };
  using LogFn = std::function<void(std::string_view line)>;
  // Monotonic seconds; the pauses are wall time, whatever the frames' time scale.
  using Clock = std::function<double()>;

  // Reads the outbox file of `files` at once; `endpoint` is checked by the upload endpoint rules.
  OutboxDelivery(FileSystem& files, WebClient& web, std::string endpoint, LogFn log, Options options,
                 Clock clock = {});
  OutboxDelivery(FileSystem& files, WebClient& web, std::string endpoint, LogFn log)
      : OutboxDelivery(files, web, std::move(endpoint), std::move(log), Options{}) {}

  OutboxReceipt submit(std::string body) override;
  const OutboxEntry* entry(const std::string& id) const override;
  std::vector<OutboxEntry> entries() const override;
  const std::string& blocked() const override { return blocked_; }
  void poll() override;
  bool busy() const override;
  void reportAll() override { reportAll_ = true; }

 private:
  struct Slot {
    OutboxEntry entry;
    double due = 0;
    std::weak_ptr<const void> reporter;
  };
  std::string path() const;
  // The file as it stands; false when it exists but cannot be read.
  bool readFile(std::vector<OutboxLine>& out) const;
  // Writes the file again from what it holds now: without the forms delivered here, with the
  // forms of this process that it lacks. Another process may have changed it meanwhile.
  bool rewrite();
  bool startNext();
  void finish();
  void note(const std::string& line) const;
  std::string newId();

  FileSystem& files_;
  WebClient& web_;
  std::string endpoint_;
  std::string problem_;  // of the endpoint, as the endpoint rules say it
  std::string blocked_;
  LogFn log_;
  Options options_;
  Clock clock_;
  std::vector<Slot> slots_;  // oldest first
  std::shared_ptr<WebRequest> inFlight_;
  std::size_t inFlightSlot_ = 0;
  bool announced_ = false;
  bool unreadable_ = false;
  bool reportAll_ = false;
  std::mt19937_64 random_;
};

}  // namespace trainer

#pragma once
// The upload outbox on a thread of its own, with a web client of its own: its file work and its
// requests never take a frame's time, and it sends as fast as the endpoint answers, not once a
// frame. The frame thread hands forms over and reads what became of them from a copy the outbox
// thread keeps up to date; the outbox's lines reach the log on the frame thread, in poll().
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "native/CurlWebClient.h"
#include "platform/FileSystem.h"
#include "platform/OutboxDelivery.h"
#include "platform/UploadOutbox.h"

namespace trainer {

class ThreadedOutbox : public UploadOutbox {
 public:
  using LogFn = std::function<void(std::string_view line)>;

  // `files` must allow calls from another thread (the disk's do). `log` is called on the threads
  // that call poll() and wait().
  ThreadedOutbox(FileSystem& files, std::string endpoint, LogFn log, CurlWebClient::Options web = {},
                 OutboxDelivery::Options options = {});
  // Stops the thread once the request in flight, if any, is given up; the file is compacted.
  ~ThreadedOutbox() override;
  ThreadedOutbox(const ThreadedOutbox&) = delete;
  ThreadedOutbox& operator=(const ThreadedOutbox&) = delete;

  OutboxReceipt submit(std::string body) override;
  std::optional<OutboxEntry> entry(const std::string& id) const override;
  std::vector<OutboxEntry> entries() const override;
  const std::string& blocked() const override { return blocked_; }
  void poll() override;
  bool busy() const override;
  void reportAll() override;
  bool wait(Until until, double seconds) override;
  bool awaitingAnswer() const override;
  void retryNow() override;

 private:
  struct Handed {
    std::string id, body;
    std::weak_ptr<const void> reporter;
  };
  void run();
  void publish(const OutboxEntry& e);
  void drain();
  bool awaiting() const;  // with the mutex held

  FileSystem& files_;
  const std::string endpoint_;
  const std::string blocked_;
  LogFn log_;
  OutboxDelivery::Options options_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Handed> inbox_;
  bool reportAll_ = false;
  bool retryNow_ = false;
  bool stop_ = false;
  bool busy_ = false;
  std::vector<OutboxEntry> entries_;  // what the outbox thread last said of each form, oldest first
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> lines_;  // for the log, in order
  std::atomic<bool> hasLines_ = false;
  mutable std::vector<std::string> unanswered_;  // forms handed over here still without a first answer
  std::mt19937_64 random_;
  std::unique_ptr<CurlWebClient> web_;  // the outbox thread's
  std::thread thread_;
};

}  // namespace trainer

// The upload outbox file: read as a start finds it, then sent, answered in turn with success
// and failure, and written back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "platform/FileSystem.h"
#include "platform/OutboxDelivery.h"

namespace {

using namespace trainer;

// Answers each request at once: every other one with success.
class InstantWebClient : public WebClient {
 public:
  std::shared_ptr<WebRequest> postForm(const std::string&, const std::string&) override {
    auto request = std::make_shared<WebRequest>();
    request->finish(++count_ % 2 ? 200 : 500, "");
    return request;
  }
  void poll() override {}

 private:
  int count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)parseOutbox(splitLines(std::string(fuzz::textOf(data, size))));
  MemoryFileSystem files("data/");
  files.writeText(files.dataPath() + std::string(kUploadOutboxFile), std::string(fuzz::textOf(data, size)));
  InstantWebClient web;
  double now = 0;
  OutboxDelivery outbox(
      files, web, "https://forms.example/response", [](std::string_view) {}, OutboxDelivery::Options{},
      [&now] { return now; });
  outbox.submit("entry.1=AB&entry.2=100");
  for (int i = 0; i < 8; ++i) {
    outbox.poll();
    now += 400;  // past the longest pause, so each form is due again
  }
  (void)outbox.entries();
  return 0;
}

#pragma once
// The web client of a run of the program: the real one, with a record of what it was asked.
#include <memory>
#include <string>
#include <vector>

#include "platform/WebClient.h"

namespace trainer::app {

// Keeps every web request the run starts, so the outcome of an upload can be reported.
class RecordingWebClient : public WebClient {
 public:
  struct Post {
    std::string url;
    std::shared_ptr<WebRequest> request;
  };
  explicit RecordingWebClient(std::unique_ptr<WebClient> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) override {
    auto request = inner_->postForm(url, body);
    posts_.push_back({url, request});
    return request;
  }
  void poll() override { inner_->poll(); }
  const std::vector<Post>& posts() const { return posts_; }

 private:
  std::unique_ptr<WebClient> inner_;
  std::vector<Post> posts_;
};

}  // namespace trainer::app

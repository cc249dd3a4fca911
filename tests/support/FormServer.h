#pragma once
// A form endpoint on 127.0.0.1 that records every POST it receives and answers each with one
// status (or as a test decides), for the tests of the upload and of the web client.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trainer::testing {

class FormServer {
 public:
  static constexpr const char* kPath = "/form";
  // A confirmation page that answers every GET with 200, to redirect to.
  static constexpr const char* kThanksPath = "/form/thanks";

  struct Received {
    std::string method;
    std::string body;
    std::string contentType;
    bool hadExpect = false;
    std::vector<std::pair<std::string, std::string>> params;
  };
  struct Answer {
    int status = 200;
    double delaySeconds = 0;  // before answering; cut short when the server stops
    std::string location;     // sent as the Location header when not empty
  };
  struct Options {
    int status = 200;
    int port = 0;                                       // 0: any free port
    std::unique_ptr<httplib::Server> server = nullptr;  // none: plain HTTP
    std::string scheme = "http";
    // When set, answers each post (it is recorded first) instead of `status`.
    std::function<Answer(const Received&)> answer = nullptr;
  };

  FormServer();
  explicit FormServer(Options options);
  ~FormServer() { stop(); }
  FormServer(const FormServer&) = delete;
  FormServer& operator=(const FormServer&) = delete;
  void stop();

  // -1 when the port asked for could not be bound.
  int port() const { return port_; }
  std::string url() const;
  // The endpoint's address on `port`, served or not.
  static std::string url(int port, const std::string& scheme = "http");

  int posts();
  Received received();  // the last post
  std::vector<std::string> bodies();
  std::vector<std::string> contentTypes();
  int confirmations();  // GETs of the confirmation page

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::vector<Received> received_;
  int confirmations_ = 0;
};

}  // namespace trainer::testing

#pragma once
// A form endpoint on 127.0.0.1 that records every POST it receives and answers each with one
// status, for the tests of the upload and of the web client.
#include <httplib.h>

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

  struct Options {
    int status = 200;
    int port = 0;                                       // 0: any free port
    std::unique_ptr<httplib::Server> server = nullptr;  // none: plain HTTP
    std::string scheme = "http";
  };
  struct Received {
    std::string method;
    std::string body;
    std::string contentType;
    bool hadExpect = false;
    std::vector<std::pair<std::string, std::string>> params;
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

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

}  // namespace trainer::testing

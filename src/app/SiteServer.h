#pragma once
// `trainer serve`: the built site folder over HTTP, for a browser on this machine (or, bound to
// another address, on the local network).
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trainer::app {

// The media type a file is served with, by its extension; application/octet-stream otherwise.
std::string_view contentTypeFor(std::string_view path);

// The regular file inside `root` that a request path ("/", "/media/video/1a.webm") names: "/"
// and folders name their index.html. Nullopt for anything that would leave the folder (a ".."
// segment, a backslash, a link out of it) or that is not a regular file.
std::optional<std::filesystem::path> siteFile(const std::filesystem::path& root,
                                              std::string_view requestPath);

class SiteServer {
 public:
  explicit SiteServer(std::filesystem::path root);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // Binds the address; port 0 takes a free one. Returns the port, or 0 when it cannot bind.
  int bind(const std::string& host, int port);
  // Serves until stop() is called (from another thread or a signal watcher).
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trainer::app

#pragma once
// `trainer serve`'s site: the files of the built site folder, for a browser on this machine (or,
// bound to another address, on the local network).
#include <filesystem>
#include <optional>
#include <string_view>

#include "native/HttpServer.h"

namespace trainer::app {

// The media type a file is served with, by its extension; application/octet-stream otherwise.
std::string_view contentTypeFor(std::string_view path);

// The regular file inside `root` that a request path ("/", "/media/video/1a.webm") names: "/"
// and folders name their index.html. Nullopt for anything that would leave the folder (a ".."
// segment, a backslash, a link out of it), for hidden names (a segment that begins with a dot),
// and for what is not a regular file.
std::optional<std::filesystem::path> siteFile(const std::filesystem::path& root,
                                              std::string_view requestPath);

// Answers GET and HEAD with the site's files, sent from disk, in byte ranges when asked.
class SiteServer {
 public:
  explicit SiteServer(std::filesystem::path root);
  native::HttpResponse answer(const native::HttpRequest& request) const;

 private:
  std::filesystem::path root_;
};

}  // namespace trainer::app

#include "app/SiteServer.h"

#include <httplib.h>

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace trainer::app {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether `path` lies inside `root`; both are canonical.
bool inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

}  // namespace

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".data", "application/octet-stream"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string ext = lower(path.substr(dot));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

std::optional<fs::path> siteFile(const fs::path& root, std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  if (requestPath.find('\\') != std::string_view::npos || requestPath.find('\0') != std::string_view::npos)
    return std::nullopt;
  fs::path relative;
  std::size_t start = 1;
  while (start <= requestPath.size()) {
    std::size_t end = requestPath.find('/', start);
    if (end == std::string_view::npos) end = requestPath.size();
    const std::string_view segment = requestPath.substr(start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= std::string(segment);
    start = end + 1;
  }
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path file = base / relative;
  if (fs::is_directory(file, ec)) file /= "index.html";
  // Links are followed, so a link that leads out of the folder is refused here.
  const fs::path resolved = fs::canonical(file, ec);
  if (ec || !inside(base, resolved) || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  return resolved;
}

struct SiteServer::Impl {
  fs::path root;
  httplib::Server server;
};

SiteServer::SiteServer(fs::path root) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    const auto file = siteFile(impl_->root, req.path);
    if (!file) {
      res.status = 404;
      res.set_content("Not found\n", "text/plain; charset=utf-8");
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in) {
      res.status = 500;
      res.set_content("The file could not be read\n", "text/plain; charset=utf-8");
      return;
    }
    // A rebuilt site shows at the next reload.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body.str(), std::string(contentTypeFor(file->filename().string())));
  };
  impl_->server.Get(".*", serve);
}

SiteServer::~SiteServer() { stop(); }

int SiteServer::bind(const std::string& host, int port) {
  if (port == 0) {
    const int bound = impl_->server.bind_to_any_port(host.c_str());
    return bound > 0 ? bound : 0;
  }
  return impl_->server.bind_to_port(host.c_str(), port) ? port : 0;
}

void SiteServer::run() { impl_->server.listen_after_bind(); }

void SiteServer::stop() {
  if (impl_->server.is_running()) impl_->server.stop();
}

}  // namespace trainer::app

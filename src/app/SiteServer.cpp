#include "app/SiteServer.h"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "native/HttpRange.h"

namespace trainer::app {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether `path` lies inside `root`, with no hidden name on the way; both are canonical.
bool insideAndShown(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  for (; p != path.end(); ++p)
    if (p->string().starts_with('.')) return false;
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
    // Hidden names (".env", ".git") are never part of the site; ".." would leave it.
    if (segment.starts_with('.') && segment != ".") return std::nullopt;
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
  if (ec || !insideAndShown(base, resolved) || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  return resolved;
}

SiteServer::SiteServer(fs::path root) : root_(std::move(root)) {}

native::HttpResponse SiteServer::answer(const native::HttpRequest& request) const {
  using native::HttpResponse;
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = HttpResponse::text(405, "The site takes GET and HEAD only\n");
    refused.headers.push_back({"Allow", "GET, HEAD"});
    return refused;
  }
  const auto file = siteFile(root_, request.path);
  std::error_code ec;
  const std::uint64_t size = file ? fs::file_size(*file, ec) : 0;
  if (!file || ec) return HttpResponse::text(404, "Not found\n");

  // Ranges are defined for GET only, and an If-Range names a version this server never gave out.
  native::ByteRangeAnswer range;
  if (request.method == "GET" && request.header("if-range").empty())
    range = native::resolveRange(request.header("range"), size);
  if (range.kind == native::ByteRangeAnswer::Kind::Unsatisfiable) {
    HttpResponse refused = HttpResponse::text(416, "The range lies outside the file\n");
    refused.headers.push_back({"Content-Range", range.contentRange(size)});
    return refused;
  }
  HttpResponse answer;
  answer.headers = {
      {"Content-Type", std::string(contentTypeFor(file->filename().string()))},
      {"Accept-Ranges", "bytes"},
      // A rebuilt site shows at the next reload.
      {"Cache-Control", "no-cache"},
  };
  answer.file = HttpResponse::File{*file, 0, size};
  if (range.kind == native::ByteRangeAnswer::Kind::Part) {
    answer.status = 206;
    answer.headers.push_back({"Content-Range", range.contentRange(size)});
    answer.file->offset = range.first;
    answer.file->length = range.last - range.first + 1;
  }
  return answer;
}

}  // namespace trainer::app

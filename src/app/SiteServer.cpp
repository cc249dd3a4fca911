#include "app/SiteServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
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

// Whether the coding (as "br", "gzip") is acceptable by an Accept-Encoding value: named with a
// weight above 0, or left to a "*" that is.
bool accepts(std::string_view header, std::string_view coding) {
  std::optional<bool> named, any;
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(start, end - start);
    start = end + 1;
    const std::size_t semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    bool wanted = true;
    if (semi != std::string_view::npos) {
      std::string params = lower(item.substr(semi + 1));
      params.erase(std::remove_if(params.begin(), params.end(), [](char c) { return c == ' ' || c == '\t'; }),
                   params.end());
      // "q=0", "q=0.", "q=0.000": refused; any other weight takes it.
      if (params.rfind("q=", 0) == 0) {
        const std::string_view q = std::string_view(params).substr(2);
        wanted = !(q.starts_with('0') && q.find_first_not_of("0.") == std::string_view::npos);
      }
    }
    const std::string n = lower(name);
    if (n == coding) named = wanted;
    if (n == "*") any = wanted;
  }
  return named.value_or(any.value_or(false));
}

// A name the build gave a file after its contents ("page.3f9a0c1b2d4e.js"): a segment between
// dots of at least 12 lower-case hex digits, before the extension.
bool contentHashed(std::string_view name) {
  std::size_t start = name.find('.');
  while (start != std::string_view::npos) {
    const std::size_t end = name.find('.', start + 1);
    if (end == std::string_view::npos) return false;
    const std::string_view segment = name.substr(start + 1, end - start - 1);
    if (segment.size() >= 12 && std::all_of(segment.begin(), segment.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
      return true;
    start = end;
  }
  return false;
}

// A strong validator of the bytes sent: the file's size and time, and the coding they are in.
std::string entityTag(const fs::path& file, std::uint64_t size, std::string_view coding) {
  std::error_code ec;
  const auto time = fs::last_write_time(file, ec).time_since_epoch().count();
  return fmt::format("\"{:x}-{:x}{}{}\"", static_cast<std::uint64_t>(time), size, coding.empty() ? "" : "-",
                     coding);
}

bool matchesTag(std::string_view ifNoneMatch, std::string_view tag) {
  std::size_t start = 0;
  while (start < ifNoneMatch.size()) {
    std::size_t end = ifNoneMatch.find(',', start);
    if (end == std::string_view::npos) end = ifNoneMatch.size();
    std::string_view item = ifNoneMatch.substr(start, end - start);
    start = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // If-None-Match compares weakly: a "W/" before the tag does not matter.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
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
  const auto found = siteFile(root_, request.path);
  std::error_code ec;
  if (!found) return HttpResponse::text(404, "Not found\n");
  fs::path file = *found;
  std::uint64_t size = fs::file_size(file, ec);
  if (ec) return HttpResponse::text(404, "Not found\n");
  const std::string name = found->filename().string();

  // The build keeps compressed copies beside the files that gain from them. A range is always of
  // the file itself, as media elements ask for it.
  const bool wantsRange = !request.header("range").empty();
  std::string_view coding;
  bool compressedCopies = false;
  for (const auto& [suffix, token] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
    const fs::path copy = file.string() + suffix;
    if (!fs::is_regular_file(fs::symlink_status(copy, ec))) continue;
    compressedCopies = true;
    if (!coding.empty() || wantsRange || !accepts(request.header("accept-encoding"), token)) continue;
    const std::uint64_t copySize = fs::file_size(copy, ec);
    if (ec) continue;
    coding = token;
    file = copy;
    size = copySize;
  }

  HttpResponse answer;
  answer.headers = {
      {"Content-Type", std::string(contentTypeFor(name))},
      {"Accept-Ranges", "bytes"},
      // A file named after its contents never changes; any other may, and is asked for again (a
      // rebuilt site shows at the next reload).
      {"Cache-Control", contentHashed(name) ? "public, max-age=31536000, immutable" : "no-cache"},
      {"ETag", entityTag(file, size, coding)},
  };
  if (compressedCopies) answer.headers.push_back({"Vary", "Accept-Encoding"});
  if (!coding.empty()) answer.headers.push_back({"Content-Encoding", std::string(coding)});
  if (matchesTag(request.header("if-none-match"), answer.headers[3].value)) {
    answer.status = 304;
    return answer;
  }

  // Ranges are defined for GET only, and an If-Range names a version this server never gave out.
  native::ByteRangeAnswer range;
  if (request.method == "GET" && request.header("if-range").empty() && coding.empty())
    range = native::resolveRange(request.header("range"), size);
  if (range.kind == native::ByteRangeAnswer::Kind::Unsatisfiable) {
    HttpResponse refused = HttpResponse::text(416, "The range lies outside the file\n");
    refused.headers.push_back({"Content-Range", range.contentRange(size)});
    return refused;
  }
  answer.file = HttpResponse::File{file, 0, size};
  if (range.kind == native::ByteRangeAnswer::Kind::Part) {
    answer.status = 206;
    answer.headers.push_back({"Content-Range", range.contentRange(size)});
    answer.file->offset = range.first;
    answer.file->length = range.last - range.first + 1;
  }
  return answer;
}

}  // namespace trainer::app

/*
 * Decides whether an address may receive forms, builds the short form of it for display, and adds
 * a run's identity to it. The check and the display form both start from the same split of the
 * address into parts, so they agree on what counts as a web address. Adding the identity works on
 * the raw text and checks nothing. No state is kept between calls.
 */
#include "platform/UploadEndpoint.h"

#include <cctype>
#include <charconv>

#include "platform/WebClient.h"

namespace trainer {

namespace {

// The views point into the text handed to `split`, so that text must outlive them; `scheme` owns
// its characters because they are changed. Use the other fields only when `ok` is true, since a
// failed split may leave some filled.
struct Parts {
  std::string scheme;  // lower case
  std::string_view authority;
  std::string_view path;  // up to the query or fragment
  std::string_view host;  // without brackets
  bool ok = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Parts split(std::string_view url) {
  Parts p;
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return p;
  p.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  p.authority = rest.substr(0, end);
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    p.path = tail.substr(0, tail.find_first_of("?#"));
  }
  std::string_view hostPort = p.authority;
  // The last '@' ends the user part: "u:p@h:80" leaves "h:80".
  if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort = hostPort.substr(at + 1);
  // An IPv6 host has colons of its own, so the brackets bound it, not the first colon: "[::1]:80"
  // gives "::1".
  if (hostPort.starts_with('[')) {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) return p;
    p.host = hostPort.substr(1, close - 1);
  } else {
    p.host = hostPort.substr(0, hostPort.find(':'));
  }
  p.ok = !p.host.empty();
  return p;
}

// Four decimal parts of 0 to 255, the first 127. Other spellings that may also reach the
// loopback network (127.1, a single number) are not accepted: only the plain form is.
bool loopbackV4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    int value = -1;
    // `end` must reach the end of the part, or "12x" would pass as 12.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || ec != std::errc() || end != part.data() + part.size() ||
        value > 255)
      return false;
    if (parts++ == 0) first = value;
    if (dot == std::string_view::npos) break;
    host = host.substr(dot + 1);
  }
  return parts == 4 && first == 127;
}

bool loopback(std::string_view host) {
  const std::string h = lower(host);
  return h == "localhost" || h == "localhost." || h == "::1" || h == "0:0:0:0:0:0:0:1" || loopbackV4(h);
}

}  // namespace

std::string uploadEndpointProblem(std::string_view url) {
  if (url.empty()) return "no upload endpoint set";
  const Parts p = split(url);
  if (!p.ok) return "not a web address";
  if (p.scheme == "https") return {};
  if (p.scheme == "http" && loopback(p.host)) return {};
  if (p.scheme == "http") return "not an https address (plain http is only for a loopback host)";
  return "not an https address";
}

std::string shownUrl(std::string_view url) {
  const Parts p = split(url);
  if (!p.ok) return "(not a web address)";
  std::string_view hostPort = p.authority;
  if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort = hostPort.substr(at + 1);
  return p.scheme + "://" + std::string(hostPort) + std::string(p.path);
}

std::string runAddress(std::string_view url, std::string_view id) {
  const auto hash = url.find('#');
  const std::string_view head = url.substr(0, hash);
  std::string out(head);
  out += head.find('?') == std::string_view::npos ? '?' : '&';
  out += "run=" + percentEncode(std::string(id));
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

}  // namespace trainer

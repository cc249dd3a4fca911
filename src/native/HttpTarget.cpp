/*
 * Splits a request target into a decoded path and a raw query, after dropping the scheme and
 * authority of an absolute form. The split at '?' comes before decoding, so an escaped "%3F" stays
 * in the path.
 */
#include "native/HttpTarget.h"

namespace trainer::native {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `scheme` must be lower-case; setting bit 0x20 lowers letters and leaves ':' and '/' as they are.
bool startsWithScheme(std::string_view target, std::string_view scheme) {
  if (target.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if ((target[i] | 0x20) != scheme[i]) return false;
  return true;
}

}  // namespace

std::optional<HttpTarget> parseTarget(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (startsWithScheme(target, scheme)) {
      const std::size_t slash = target.find_first_of("/?", scheme.size());
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      break;
    }
  }
  HttpTarget out;
  const std::size_t mark = target.find('?');
  if (mark != std::string_view::npos) out.query = std::string(target.substr(mark + 1));
  const std::string_view raw = target.substr(0, mark);
  out.path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.path += raw[i];
      continue;
    }
    // Both digits must be there: "%41" gives 'A', "%4" is refused.
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = hexValue(raw[i + 1]);
    const int lo = hexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (out.path.empty()) out.path.push_back('/');
  return out;
}

}  // namespace trainer::native

/*
 * Turns form-encoded text into decoded name and value pairs, or stops at the first fault with a
 * message. parseForm splits at '&' and '=' first and passes the pieces to formDecode, so an
 * encoded "%26" stays part of a value. On failure the output may hold fields already read, so
 * callers must go by the returned bool.
 */
#include "server/Form.h"

#include <fmt/format.h>

#include <unordered_set>

namespace trainer::server {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    // Narrower bounds after four lead bytes do the range checks: E0 80 would be overlong, ED A0
    // starts a surrogate, F0 80 is overlong and F4 90 lies past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length is tested first, so a sequence cut off at the end is refused before p[1] is read.
    if (end - p < length || p[1] < low || p[1] > high) return false;
    for (int i = 2; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += length;
  }
  return true;
}

}  // namespace

std::string shownText(std::string_view text) {
  constexpr std::size_t kShown = 40;
  if (text.size() <= kShown) return fmt::format("\"{}\"", text);
  // Steps back while the first byte left out is a continuation byte: if a two-byte character
  // occupies bytes 39 and 40, the cut moves to 39.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("\"{}...\"", text.substr(0, cut));
}

bool formDecode(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text, so "%4" at the end gives -1; lo is read only once hi
      // is valid.
      const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
      const int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
      if (lo < 0) {
        error = "a '%' not followed by two hex digits";
        return false;
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  if (out.find('\0') != std::string::npos) {
    error = "a NUL character";
    return false;
  }
  // Checked on the whole result, since one character may span several escapes, as in "%C3%A9".
  if (!validUtf8(out)) {
    error = "text that is not UTF-8";
    return false;
  }
  return true;
}

bool parseForm(std::string_view text, std::size_t maxFields, FormFields& out, std::string& error) {
  out.clear();
  if (text.empty()) return true;
  std::unordered_set<std::string> names;
  std::size_t start = 0;
  for (std::size_t number = 1;; ++number) {
    const std::size_t amp = text.find('&', start);
    const std::string_view field = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (number > maxFields) {
      error = fmt::format("more than {} fields", maxFields);
      return false;
    }
    // A trailing '&' counts as well: "a=1&" is refused because its field 2 is empty.
    if (field.empty()) {
      error = fmt::format("field {} is empty (two '&' in a row, or one at an end)", number);
      return false;
    }
    const std::size_t eq = field.find('=');
    std::string name, value, why;
    if (!formDecode(field.substr(0, eq), name, why)) {
      error = fmt::format("the name of field {} holds {}", number, why);
      return false;
    }
    if (eq == std::string_view::npos) {
      error = fmt::format("field {} has no '='", shownText(name));
      return false;
    }
    if (!formDecode(field.substr(eq + 1), value, why)) {
      error = fmt::format("the value of field {} holds {}", shownText(name), why);
      return false;
    }
    // Names are compared after decoding, so "a=1&%61=2" is a repeat.
    if (!names.insert(name).second) {
      error = fmt::format("field {} appears more than once", shownText(name));
      return false;
    }
    out.emplace_back(std::move(name), std::move(value));
    if (amp == std::string_view::npos) return true;
    start = amp + 1;
  }
}

}  // namespace trainer::server

/*
 * Resolves a Range header against a file size into the whole file, one inclusive span of bytes, or
 * unsatisfiable. resolveRange() checks the unit, parses the list into spans clamped to the file,
 * sorts them by start and merges them. contentRange() then words the result for the response, and
 * needs the same size that was resolved against.
 */
#include "native/HttpRange.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace trainer::native {

namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only, at least one; a number past 2^64 saturates, which lies past the end of any file.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test is made before multiplying, so n * 10 + digit cannot wrap. Once n is kHuge it stays
    // there, whatever digits follow.
    n = n > (kHuge - digit) / 10 ? kHuge : n * 10 + digit;
  }
  return n;
}

struct Span {
  std::uint64_t first;
  std::uint64_t last;
};

}  // namespace

std::string ByteRangeAnswer::contentRange(std::uint64_t size) const {
  switch (kind) {
    case Kind::Part:
      return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    case Kind::Unsatisfiable:
      return "bytes */" + std::to_string(size);
    case Kind::Whole:
      break;
  }
  return {};
}

ByteRangeAnswer resolveRange(std::string_view header, std::uint64_t size) {
  const ByteRangeAnswer whole;
  header = trim(header);
  const std::size_t eq = header.find('=');
  if (eq == std::string_view::npos) return whole;
  const std::string_view unit = trim(header.substr(0, eq));
  if (unit.size() != 5) return whole;
  for (std::size_t i = 0; i < 5; ++i)
    if ((unit[i] | 0x20) != "bytes"[i]) return whole;

  std::array<Span, kMaxRanges> spans{};
  std::size_t count = 0;
  std::size_t listed = 0;
  std::string_view rest = header.substr(eq + 1);
  for (bool more = true; more;) {
    const std::size_t comma = rest.find(',');
    more = comma != std::string_view::npos;
    const std::string_view part = trim(rest.substr(0, comma));
    if (more) rest.remove_prefix(comma + 1);
    if (part.empty()) continue;  // the list syntax allows empty elements
    if (++listed > kMaxRanges) return whole;
    const std::size_t dash = part.find('-');
    if (dash == std::string_view::npos) return whole;
    if (dash == 0) {
      const auto suffix = number(part.substr(1));
      if (!suffix) return whole;
      // A suffix counts from the end: "-200" of 1000 bytes gives 800-999, and "-5000" is cut to
      // 0-999. "-0" or an empty file adds no span, but the element still counts as listed.
      if (*suffix > 0 && size > 0) spans[count++] = {size - std::min(*suffix, size), size - 1};
      continue;
    }
    const auto first = number(part.substr(0, dash));
    const std::string_view lastText = part.substr(dash + 1);
    const auto last = lastText.empty() ? std::optional<std::uint64_t>(kHuge) : number(lastText);
    if (!first || !last || *last < *first) return whole;
    // "900-" of 1000 bytes becomes 900-999. A start at or past the end is skipped without spoiling
    // the other ranges; the test also keeps size - 1 from wrapping when size is 0.
    if (*first < size) spans[count++] = {*first, std::min(*last, size - 1)};
  }
  if (listed == 0) return whole;
  // The syntax was valid, but no listed range touches the file.
  if (count == 0) return {ByteRangeAnswer::Kind::Unsatisfiable, 0, 0};

  // At most a few spans: an insertion sort.
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = i; j > 0 && spans[j].first < spans[j - 1].first; --j)
      std::swap(spans[j], spans[j - 1]);
  Span merged = spans[0];
  // Sorted starts let one pass suffice: 0-99 and 100-199 join into 0-199, while 0-99 and 200-299
  // leave a gap.
  for (std::size_t i = 1; i < count; ++i) {
    // Ends lie inside the file, so last + 1 cannot overflow.
    if (spans[i].first > merged.last + 1) return whole;  // separate parts: the whole file instead
    merged.last = std::max(merged.last, spans[i].last);
  }
  return {ByteRangeAnswer::Kind::Part, merged.first, merged.last};
}

}  // namespace trainer::native

// The parts of a request the server reads itself: the target's path and query, and what a
// `Range` header asks of a file (merged, clamped to the file, never more than one copy).
#include <gtest/gtest.h>

#include <string>

#include "native/HttpRange.h"
#include "native/HttpTarget.h"

namespace trainer::native {
namespace {

std::string repeated(const std::string& range, int times) {
  std::string header = "bytes=";
  for (int i = 0; i < times; ++i) header += (i ? "," : "") + range;
  return header;
}

TEST(HttpRange, ResolvesAgainstTheFileSize) {
  using Kind = ByteRangeAnswer::Kind;
  const struct {
    std::string header;
    std::uint64_t size;
    Kind kind;
    const char* contentRange;  // empty for the whole file
  } cases[] = {
      {"", 100, Kind::Whole, ""},
      {"bytes=0-9", 100, Kind::Part, "bytes 0-9/100"},
      {"bytes=0-", 100, Kind::Part, "bytes 0-99/100"},
      {"bytes=0-999999", 178540, Kind::Part, "bytes 0-178539/178540"},  // the end clamped
      {"bytes=-10", 100, Kind::Part, "bytes 90-99/100"},
      {"bytes=-200", 100, Kind::Part, "bytes 0-99/100"},
      {"BYTES = 5-5", 100, Kind::Part, "bytes 5-5/100"},
      {"bytes=99-", 100, Kind::Part, "bytes 99-99/100"},
      // Unsatisfiable: nothing of the file is named.
      {"bytes=-0", 20000000, Kind::Unsatisfiable, "bytes */20000000"},
      {"bytes=100-", 100, Kind::Unsatisfiable, "bytes */100"},
      {"bytes=9223372036854775807-", 20000000, Kind::Unsatisfiable, "bytes */20000000"},
      {"bytes=99999999999999999999999999-", 100, Kind::Unsatisfiable, "bytes */100"},
      {"bytes=0-", 0, Kind::Unsatisfiable, "bytes */0"},
      {"bytes=-5", 0, Kind::Unsatisfiable, "bytes */0"},
      // Huge ends saturate instead of wrapping.
      {"bytes=0-99999999999999999999999999", 100, Kind::Part, "bytes 0-99/100"},
      {"bytes=-99999999999999999999999999", 100, Kind::Part, "bytes 0-99/100"},
      // Overlapping and adjacent ranges merge, in any order; unsatisfiable ones drop out.
      {repeated("0-", 8), 100, Kind::Part, "bytes 0-99/100"},
      {"bytes=0-9,10-19", 100, Kind::Part, "bytes 0-19/100"},
      {"bytes=50-59, 0-55", 100, Kind::Part, "bytes 0-59/100"},
      {"bytes=0-9,5-30,-80", 100, Kind::Part, "bytes 0-99/100"},
      {"bytes=0-1,200-300", 100, Kind::Part, "bytes 0-1/100"},
      {"bytes=, 3-4 ,", 100, Kind::Part, "bytes 3-4/100"},
      // Answered whole: separate parts, too many ranges, syntax errors, other units.
      {"bytes=0-9,50-59", 100, Kind::Whole, ""},
      {repeated("0-", 9), 100, Kind::Whole, ""},
      {repeated("0-", 50), 20000000, Kind::Whole, ""},
      {"bytes=5-2", 100, Kind::Whole, ""},
      {"bytes=abc", 100, Kind::Whole, ""},
      {"bytes=1-2-3", 100, Kind::Whole, ""},
      {"bytes=-", 100, Kind::Whole, ""},
      {"bytes=+1-2", 100, Kind::Whole, ""},
      {"bytes=", 100, Kind::Whole, ""},
      {"items=0-5", 100, Kind::Whole, ""},
      {"bytes 0-5", 100, Kind::Whole, ""},
  };
  for (const auto& c : cases) {
    const ByteRangeAnswer answer = resolveRange(c.header, c.size);
    EXPECT_EQ(answer.kind, c.kind) << c.header;
    EXPECT_EQ(answer.contentRange(c.size), c.contentRange) << c.header;
  }
}

TEST(HttpTarget, DecodesThePathAndKeepsTheQueryRaw) {
  const struct {
    const char* target;
    const char* path;  // null: refused
    const char* query;
  } cases[] = {
      {"/media/a%20b.webm", "/media/a b.webm", ""},
      {"/api/runs?run=4e%2F5&x=?", "/api/runs", "run=4e%2F5&x=?"},
      {"/%2e%2E/secret", "/../secret", ""},
      {"/a+b", "/a+b", ""},  // '+' is a space only in a form
      {"HTTP://host:8080/x?y", "/x", "y"},
      {"http://host", "/", ""},
      {"", "/", ""},
      {"?q", "/", "q"},
      {"/%", nullptr, ""},
      {"/%4", nullptr, ""},
      {"/%zz", nullptr, ""},
      {"/%4g", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parseTarget(c.target);
    if (!c.path) {
      EXPECT_FALSE(parsed) << c.target;
      continue;
    }
    ASSERT_TRUE(parsed) << c.target;
    EXPECT_EQ(parsed->path, c.path) << c.target;
    EXPECT_EQ(parsed->query, c.query) << c.target;
  }
}

}  // namespace
}  // namespace trainer::native

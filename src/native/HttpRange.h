#pragma once
// What a `Range` header asks of a file of a known size. Overlapping and adjacent ranges are
// merged; a header that still names several separate parts, too many ranges, or has a syntax
// error is ignored, so the whole file is answered: one header never makes the server send a file
// more than once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trainer::native {

struct ByteRangeAnswer {
  enum class Kind {
    Whole,          // 200 with the whole file
    Part,           // 206 with the bytes first..last (inclusive)
    Unsatisfiable,  // 416
  };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  // The `Content-Range` value: "bytes 0-178539/178540" for a part, "bytes */178540" when
  // unsatisfiable, empty for the whole file.
  std::string contentRange(std::uint64_t size) const;
};

// More ranges than this in one header and the header is ignored.
inline constexpr std::size_t kMaxRanges = 8;

ByteRangeAnswer resolveRange(std::string_view header, std::uint64_t size);

}  // namespace trainer::native

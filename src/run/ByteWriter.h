#pragma once
// Bytes of a binary file as it is built: little-endian numbers of fixed size, varints (seven bits a
// byte, low first, the top bit saying more follow) and texts with their length in front.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace trainer::run {

// Small numbers of either sign as small unsigned ones: 0, -1, 1, -2, ... -> 0, 1, 2, 3, ...
inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

class ByteWriter {
 public:
  void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    byte(static_cast<std::uint8_t>(v));
  }
  void signedVarint(std::int64_t v) { varint(zigzag(v)); }
  void fixed(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void float32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    fixed(bits, 4);
  }
  void float64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    fixed(bits, 8);
  }
  void text(std::string_view s) {
    varint(s.size());
    out_.append(s);
  }
  // Overwrites `bytes` bytes at `at` with `v`, as fixed() would have written them.
  void patch(std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_[at + i] = static_cast<char>(v >> (8 * i));
  }

  std::size_t size() const { return out_.size(); }
  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace trainer::run

#pragma once
// Reads what ByteWriter writes. A read past the end, or a varint longer than a 64-bit number,
// leaves the reader failed: every later read gives 0 or "", so a caller checks ok() once per record.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "run/ByteWriter.h"

namespace trainer::run {

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : in_(bytes) {}

  std::uint8_t byte() {
    if (at_ >= in_.size()) return fail();
    return static_cast<std::uint8_t>(in_[at_++]);
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = byte();
      if (!ok_) return 0;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    return fail();
  }
  std::int64_t signedVarint() { return unzigzag(varint()); }
  std::uint64_t fixed(int bytes) {
    if (in_.size() - at_ < static_cast<std::size_t>(bytes) || at_ > in_.size()) return fail();
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in_[at_ + i])) << (8 * i);
    at_ += bytes;
    return v;
  }
  float float32() {
    const auto bits = static_cast<std::uint32_t>(fixed(4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double float64() {
    const std::uint64_t bits = fixed(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A text of at most the bytes that are left; a longer length fails the reader.
  std::string text() {
    const std::uint64_t n = varint();
    if (!ok_ || n > in_.size() - at_) {
      fail();
      return {};
    }
    std::string s(in_.substr(at_, n));
    at_ += n;
    return s;
  }

  void skip(std::size_t n) {
    if (n > in_.size() - at_)
      fail();
    else
      at_ += n;
  }

  bool ok() const { return ok_; }
  bool atEnd() const { return at_ >= in_.size(); }
  std::size_t position() const { return at_; }

 private:
  std::uint8_t fail() {
    ok_ = false;
    at_ = in_.size();
    return 0;
  }

  std::string_view in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace trainer::run

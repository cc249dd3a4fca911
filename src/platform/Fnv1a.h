#pragma once
// 64-bit FNV-1a over bytes fed in pieces: stable across runs, builds and machines, which is what
// identities made from text and digests kept in files need. Each step is a bijection of the state,
// so two inputs of one length that differ in a single byte never give the same value; it is no
// guard against a deliberate forgery.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trainer {

class Fnv1a {
 public:
  static constexpr std::uint64_t kOffset = 14695981039346656037ull;
  static constexpr std::uint64_t kPrime = 1099511628211ull;

  Fnv1a& add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ bytes[i]) * kPrime;
    return *this;
  }
  Fnv1a& add(std::string_view text) { return add(text.data(), text.size()); }
  // A number as eight little-endian bytes, so the value is the same on every machine.
  Fnv1a& addNumber(std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return add(bytes, sizeof bytes);
  }
  // A text with its length in front, so that neighbouring texts cannot trade bytes.
  Fnv1a& addField(std::string_view text) { return addNumber(text.size()).add(text); }
  std::uint64_t value() const { return state_; }

  static std::uint64_t of(std::string_view text) { return Fnv1a().add(text).value(); }

 private:
  std::uint64_t state_ = kOffset;
};

}  // namespace trainer

/*
 * Wraps libsodium for passwords, tokens, digests and base64, and libcrypto's SHA-1 for name-based
 * UUIDs. The public functions call ready before their libsodium work, save nameBasedUuid, which
 * hashes with libcrypto and shares only hex with sha256Hex.
 */
#include "native/Secrets.h"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <stdexcept>

namespace trainer::native {

namespace {

// The static runs sodium_init once, even with several threads arriving together, and keeps the
// outcome, so after a failure each later call throws as well. The library returns 1 when it was
// already started, hence >= 0.
void ready() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("the cryptography library could not start");
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

}  // namespace

std::string hashPassword(std::string_view password) {
  ready();
  char out[crypto_pwhash_STRBYTES];
  // Each call draws a new salt, so the same password gives different texts; compare with
  // verifyPassword, not by equality.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("not enough memory to hash a password");
  return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
  ready();
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string text(hash);  // the library reads a terminated string
  return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

std::string randomToken() {
  ready();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length macro counts a terminator: 32 bytes need 43 characters, so 44 are reserved and the
  // resize drops the last.
  std::string out(sodium_base64_ENCODED_LEN(sizeof bytes, kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, sizeof bytes, kVariant);
  out.resize(out.find('\0'));
  sodium_memzero(bytes, sizeof bytes);
  return out;
}

std::string sha256Hex(std::string_view text) {
  ready();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  ready();
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(std::string_view bytes) {
  ready();
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  out.resize(out.find('\0'));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  ready();
  // Rounds the room up: 4 characters give 6 bytes where 3 suffice, and length trims the result
  // afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Because end is passed, decoding can stop at a foreign character without failing, so comparing
  // end with the end of the text is what rejects trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string nameBasedUuid(const Uuid& space, std::string_view name) {
  std::string input(space.begin(), space.end());
  input += name;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  // Version 5 goes into the high half of byte 6 and the variant into the top two bits of byte 8:
  // 0xc3 becomes 0x53 and 0xff becomes 0xbf.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  const std::string h = hex(digest, 16);
  return fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4), h.substr(16, 4),
                     h.substr(20));
}

}  // namespace trainer::native

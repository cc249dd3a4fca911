#pragma once
// Passwords, tokens and digests for the results service's trainers and its learning record store:
// the only place that links libsodium and the SHA-1 of libcrypto.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trainer::native {

// An argon2id hash of `password` in the library's self-describing text form (salt and costs
// inside). Throws std::runtime_error when the memory for it cannot be had.
std::string hashPassword(std::string_view password);
// Whether `password` matches `hash` (as hashPassword wrote it); false for a malformed hash.
bool verifyPassword(std::string_view hash, std::string_view password);

// 32 random bytes from the system's generator, as base64url without padding (43 characters).
std::string randomToken();
// The SHA-256 of `text` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view text);
// Whether the two texts are equal, taking the same time wherever they differ (their lengths
// are not hidden: compare digests when they must be).
bool equalInConstantTime(std::string_view a, std::string_view b);

std::string base64Encode(std::string_view bytes);
// Standard base64 with padding; nullopt for anything else.
std::optional<std::string> base64Decode(std::string_view text);

using Uuid = std::array<std::uint8_t, 16>;
// A name-based UUID (version 5, SHA-1) of `name` in `space`, in its 36-character text form.
std::string nameBasedUuid(const Uuid& space, std::string_view name);

}  // namespace trainer::native

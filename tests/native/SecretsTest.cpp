// The passwords, tokens and name-based UUIDs the results service's trainers and xAPI rest on.
#include <gtest/gtest.h>

#include <set>

#include "native/Secrets.h"

namespace trainer::native {
namespace {

TEST(Secrets, PasswordHashesAreArgon2idAndCheckOnlyTheirPassword) {
  const std::string hash = hashPassword("correct horse");
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_NE(hashPassword("correct horse"), hash) << "salted";
  EXPECT_TRUE(verifyPassword(hash, "correct horse"));
  EXPECT_FALSE(verifyPassword(hash, "correct horsE"));
  EXPECT_FALSE(verifyPassword(hash, ""));
  EXPECT_FALSE(verifyPassword("", "correct horse"));
  EXPECT_FALSE(verifyPassword("$argon2id$garbage", "correct horse"));
}

TEST(Secrets, TokensAreRandomAndUrlSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string t = randomToken();
    ASSERT_EQ(t.size(), 43u);
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Secrets, Base64AndDigests) {
  EXPECT_EQ(base64Encode("key:s3cret"), "a2V5OnMzY3JldA==");
  EXPECT_EQ(base64Decode("a2V5OnMzY3JldA=="), "key:s3cret");
  for (const char* bad : {"a2V5OnMzY3JldA", "a2V5O!MzY3JldA==", "a2V5OnMzY3JldA==x", "a2V5OnMzY3JldA== "})
    EXPECT_FALSE(base64Decode(bad)) << bad;
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(equalInConstantTime("same", "same"));
  EXPECT_FALSE(equalInConstantTime("same", "Same"));
  EXPECT_FALSE(equalInConstantTime("same", "sam"));
}

TEST(Secrets, NameBasedUuidsAreVersion5) {
  // The DNS namespace of RFC 4122 and a name whose version 5 UUID is published.
  const Uuid dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(nameBasedUuid(dns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_NE(nameBasedUuid(dns, "python.org."), nameBasedUuid(dns, "python.org"));
}

}  // namespace
}  // namespace trainer::native

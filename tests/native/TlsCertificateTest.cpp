// Certificates of `trainer serve`: a trainer's own read and checked, and the machine's own made,
// kept and reused.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "native/HttpServer.h"
#include "native/TlsCertificate.h"
#include "support/TempDir.h"

namespace trainer::native {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using Clock = std::chrono::system_clock;
// One day, to be multiplied: kDays * 396 is 396 days.
constexpr auto kDays = hours(24);

// The permission bits alone, without the file type. The struct starts zeroed, so a path that
// cannot be read gives 0, which fails a comparison with 0600. stat follows links.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SelfSignedTls, ServesHttpsThatTheAuthorityVerifies) {
  testing::TempDir dir;
  const SelfSignedTls tls = selfSignedTls(dir.path(), {"127.0.0.1", "trainer.test", "::1"});
  EXPECT_TRUE(tls.madeAuthority);
  EXPECT_TRUE(tls.madeServer);
  EXPECT_EQ(tls.identity.names, (std::vector<std::string>{"127.0.0.1", "trainer.test", "::1"}));
  // The fingerprint is the authority's, not the server certificate's, so it stays the same when
  // only the latter is made again.
  EXPECT_EQ(tls.fingerprint, certificateFingerprint(tls.authorityPem));
  // 95 characters: 32 groups of two, with 31 separators between them.
  EXPECT_EQ(tls.fingerprint.size(), 32u * 3 - 1);
  for (const char* key : {kTlsAuthorityKeyFile, kTlsServerKeyFile})
    EXPECT_EQ(modeOf(dir.path() + key), 0600u) << key;

  HttpServerOptions options;
  // Port 0 lets the system choose a free one; start() returns the port to connect to.
  options.port = 0;
  options.tlsCertificatePem = tls.identity.certificatePem;
  options.tlsKeyPem = tls.identity.keyPem;
  HttpServer server(
      options, [](const HttpRequest& r) { return HttpResponse::text(200, r.secure ? "secure" : "plain"); });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  // Verified against the authority alone: the server sends its certificate, signed by it, for the
  // address it is reached at.
  httplib::SSLClient client("127.0.0.1", port);
  // Set before the request, because the connection and its checks are made by Get.
  client.set_ca_cert_path((dir.path() + kTlsAuthorityFile).c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  // The handler answers "secure" only if the server marked the request as having come over TLS.
  EXPECT_EQ(res->body, "secure");
}

TEST(SelfSignedTls, IsReusedWhileValidAndCoveringEveryName) {
  testing::TempDir dir;
  // One fixed time for all calls, so that each case lies exactly `later` after the first pair was
  // made.
  const auto now = Clock::now();
  const std::vector<std::string> names{"127.0.0.1", "host.local"};
  const SelfSignedTls first = selfSignedTls(dir.path(), names, now);

  // Each case gives the names asked for, the time passed, and which of the two certificates must
  // be new. Fewer names are still covered, and one uncovered name is enough for a new server
  // certificate. After 396 and a half days the server's is replaced under the same authority;
  // after 3,651 days both are.
  const struct {
    const char* what;
    std::vector<std::string> names;
    Clock::duration later;
    bool newServer, newAuthority;
  } cases[] = {
      {"the same names the next day", names, kDays, false, false},
      {"fewer names", {"host.local"}, hours(1), false, false},
      {"an IPv6 address", {"::0:1", "127.0.0.1"}, hours(1), true, false},
      {"a new address", {"127.0.0.1", "host.local", "10.1.2.3"}, hours(1), true, false},
      {"the server's last day", names, kDays * 396 + hours(12), true, false},
      {"past the authority's end", names, kDays * 3651, true, true},
  };
  for (const auto& c : cases) {
    // Each case starts from the first pair.
    testing::TempDir again;
    // Works on a copy of the first directory, since a case that makes new certificates would
    // otherwise change what the next one finds.
    for (const auto& f : fs::directory_iterator(dir.path()))
      fs::copy(f.path(), fs::path(again.path()) / f.path().filename());
    const SelfSignedTls next = selfSignedTls(again.path(), c.names, now + c.later);
    EXPECT_EQ(next.madeServer, c.newServer) << c.what;
    EXPECT_EQ(next.madeAuthority, c.newAuthority) << c.what;
    // The fingerprint changes exactly when the authority does. Who trusts the authority need not
    // do so again for a new server certificate.
    EXPECT_EQ(next.fingerprint == first.fingerprint, !c.newAuthority) << c.what;
    EXPECT_EQ(next.identity.certificatePem == first.identity.certificatePem, !c.newServer) << c.what;
  }
  // "::0:1" is "::1": a new certificate, since the first covered neither.
  const SelfSignedTls v6 = selfSignedTls(dir.path(), {"::0:1"}, now);
  EXPECT_EQ(v6.identity.names, (std::vector<std::string>{"::1"}));
}

TEST(SelfSignedTls, KeepsAwayFromLinksAndRepairsTheKeysMode) {
  testing::TempDir dir;
  selfSignedTls(dir.path(), {"127.0.0.1"});
  ::chmod((dir.path() + kTlsServerKeyFile).c_str(), 0644);
  // A key file with too wide a mode is no reason for a new certificate: the pair is reused and the
  // mode narrowed to 0600.
  EXPECT_FALSE(selfSignedTls(dir.path(), {"127.0.0.1"}).madeServer);
  EXPECT_EQ(modeOf(dir.path() + kTlsServerKeyFile), 0600u);

  testing::TempDir elsewhere;
  testing::writeFile(elsewhere.path() + "key.pem", "not mine");
  // The name must be free, as create_symlink fails on an existing one.
  fs::remove(dir.path() + kTlsServerKeyFile);
  fs::create_symlink(elsewhere.path() + "key.pem", dir.path() + kTlsServerKeyFile);
  // The link is refused with an error, neither read as a key nor written through, so the file it
  // leads to keeps its text.
  EXPECT_THROW(selfSignedTls(dir.path(), {"127.0.0.1"}), TlsError);
  EXPECT_EQ(testing::readFile(elsewhere.path() + "key.pem"), "not mine");
}

TEST(ReadTlsIdentity, NamesTheFileThatCannotBeUsed) {
  testing::TempDir a, b, dir;
  const SelfSignedTls one = selfSignedTls(a.path(), {"127.0.0.1"});
  // Made in a directory of its own, so its key is sound but belongs to another certificate.
  const SelfSignedTls other = selfSignedTls(b.path(), {"127.0.0.1"});
  const std::string cert = dir.path() + "cert.pem", key = dir.path() + "key.pem";
  const std::string otherKey = dir.path() + "other-key.pem", garbage = dir.path() + "garbage.pem";
  testing::writeFile(cert, one.identity.certificatePem);
  testing::writeFile(key, one.identity.keyPem);
  testing::writeFile(otherKey, other.identity.keyPem);
  // The PEM markers are right and only the body is not, so finding the markers cannot be enough.
  // As a key file it fails too, having no private key.
  testing::writeFile(garbage, "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");

  // The sound pair must pass first, so that the failures below come from the one thing each case
  // changes. Its notAfter also supplies the date in the expiry message.
  const TlsIdentity id = readTlsIdentity(cert, key);
  EXPECT_EQ(id.certificatePem, one.identity.certificatePem);
  EXPECT_EQ(id.names, std::vector<std::string>{"127.0.0.1"});

  const auto now = Clock::now();
  const struct {
    std::string cert, key;
    Clock::time_point at;
    std::string message;
  } cases[] = {
      {dir.path() + "missing.pem", key, now,
       "the TLS certificate " + dir.path() + "missing.pem cannot be read"},
      {cert, dir.path(), now, "the TLS key " + dir.path() + " cannot be read: it is a folder"},
      {garbage, key, now, "the TLS certificate " + garbage + " holds no PEM certificate"},
      {cert, garbage, now, "the TLS key " + garbage + " holds no PEM private key"},
      {cert, otherKey, now, "the TLS key " + otherKey + " does not belong to the certificate " + cert},
      {cert, key, now + kDays * 400, "the TLS certificate " + cert + " expired on " + id.notAfter},
      {cert, key, now - kDays * 2, "the TLS certificate " + cert + " is not valid before"},
  };
  for (const auto& c : cases) {
    try {
      readTlsIdentity(c.cert, c.key, c.at);
      // Reached only when no exception came. One of another type is not caught below and fails the
      // test as well.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TlsError& e) {
      // Searched for as a part of the text, because some messages go on after it, as "is not valid
      // before" does.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace trainer::native

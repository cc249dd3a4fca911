/*
 * Reads, checks and makes X.509 certificates with OpenSSL and hands them on as PEM text.
 * readTlsIdentity() loads a given certificate and key and throws TlsError at the first check that
 * fails. selfSignedTls() keeps two pairs in a folder: it settles the authority first, because the
 * server pair is judged against it and signed with its key, then reuses or remakes the server
 * pair. Both end in identityOf(), which expects the server's certificate at the front of the
 * chain. OpenSSL objects live in unique_ptr aliases, so a throw on the way frees them.
 */
#include "native/TlsCertificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace trainer::native {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Turns a C free function into a deleter without state, so the pointers below stay as small as raw
// ones.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Names = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

constexpr auto kDay = std::chrono::hours(24);
// About ten years; a new authority has to be trusted afresh on each device.
constexpr auto kAuthorityLife = kDay * 3650;
// Devices refuse server certificates that claim to last much longer than a year.
constexpr auto kServerLife = kDay * 397;

std::string readText(const fs::path& path, const char* what) {
  std::error_code ec;
  // On Linux a folder can open as a stream and then read as nothing, so it is refused here with a
  // message of its own.
  if (fs::is_directory(path, ec))
    throw TlsError(fmt::format("the TLS {} {} cannot be read: it is a folder", what, path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw TlsError(
        fmt::format("the TLS {} {} cannot be read: {}", what, path.string(), std::strerror(errno)));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Never asks a terminal for a pass phrase: an encrypted key is simply not read.
int noPassPhrase(char*, int, int, void*) { return 0; }

// Gives the certificates in the order of the text, which puts the server's own first in a chain
// file. The loop ends at the first read that yields none, so a text without certificates gives an
// empty list. The BIO reads straight from `pem` without a copy.
std::vector<Cert> parseCertificates(const std::string& pem) {
  std::vector<Cert> out;
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, noPassPhrase, nullptr)) out.emplace_back(x);
  return out;
}

// Null when no key can be read; both callers test for that.
Key parseKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr));
}

std::string pemOf(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied out before it is freed on return.
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOf(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key comes out unencrypted; the files that hold it are therefore
  // written with mode 0600.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string derOf(X509* cert) {
  unsigned char* data = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself and leaves it to the caller to
  // free.
  const int n = i2d_X509(cert, &data);
  if (n <= 0) return {};
  std::string out(reinterpret_cast<char*>(data), static_cast<std::size_t>(n));
  OPENSSL_free(data);
  return out;
}

std::string fingerprintOf(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert, EVP_sha256(), md, &n) != 1) return {};
  std::string out;
  // Two capital hex digits a byte, with a colon before all but the first: 0x0a, 0xff gives
  // "0A:FF". The 32 bytes of SHA-256 make 95 characters.
  for (unsigned int i = 0; i < n; ++i) out += fmt::format("{}{:02X}", i ? ":" : "", md[i]);
  return out;
}

std::time_t toTimeT(Clock::time_point t) { return Clock::to_time_t(t); }

std::string dayOf(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 11 stand for December 2025.
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The difference comes as whole days plus the seconds left over: 36 hours is 1 day and 43200
// seconds. It is negative when `t` has passed, and zero when it cannot be worked out.
Clock::duration timeUntil(const ASN1_TIME* t, Clock::time_point now) {
  std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>> from(ASN1_TIME_set(nullptr, toTimeT(now)));
  int days = 0, seconds = 0;
  if (!from || ASN1_TIME_diff(&days, &seconds, from.get(), t) != 1) return {};
  return std::chrono::duration_cast<Clock::duration>(days * kDay + std::chrono::seconds(seconds));
}

// Whether the certificate is valid at `t`.
bool validAt(X509* cert, Clock::time_point t) {
  std::time_t when = toTimeT(t);
  // X509_cmp_time gives -1 for a time at or before `when` and 1 for a later one, so the first
  // second counts as valid and the notAfter second no longer does.
  return X509_cmp_time(X509_get0_notBefore(cert), &when) <= 0 &&
         X509_cmp_time(X509_get0_notAfter(cert), &when) > 0;
}

// An IP address in its usual written form, or empty when `text` is none.
std::string canonicalAddress(const std::string& text) {
  unsigned char bytes[16];
  char out[INET6_ADDRSTRLEN] = {};
  // Reading an address and printing it back gives one spelling for each: "0:0:0:0:0:0:0:1" becomes
  // "::1". namesOf() prints with the same call, which lets selfSignedTls() compare names as plain
  // text.
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return inet_ntop(AF_INET, bytes, out, sizeof out);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return inet_ntop(AF_INET6, bytes, out, sizeof out);
  return {};
}

// Collects DNS names and IP addresses and passes over other kinds of entry; empty when the
// certificate has no such extension.
std::vector<std::string> namesOf(X509* cert) {
  std::vector<std::string> out;
  Names names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names.get(), i);
    if (n->type == GEN_DNS) {
      const ASN1_IA5STRING* s = n->d.dNSName;
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
    } else if (n->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* s = n->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(s);
      // An address is stored as raw bytes, 4 for IPv4 and 16 for IPv6; another length gives 0 and
      // the entry is skipped.
      const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
      if (family && inet_ntop(family, ASN1_STRING_get0_data(s), text, sizeof text)) out.emplace_back(text);
    }
  }
  return out;
}

// `chain` must not be empty, as front() is read unasked: readTlsIdentity() throws before that, and
// selfSignedTls() always passes two.
TlsIdentity identityOf(const std::vector<Cert>& chain, EVP_PKEY* key) {
  TlsIdentity id;
  for (const Cert& c : chain) id.certificatePem += pemOf(c.get());
  id.keyPem = pemOf(key);
  id.names = namesOf(chain.front().get());
  id.notAfter = dayOf(X509_get0_notAfter(chain.front().get()));
  return id;
}

// ---- making certificates

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies what "hash" and "keyid" are worked out from: the subject's public key and
  // the issuer's key identifier. Both certificates must have these before such an extension is
  // added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  // X509_add_ext stores a copy at the end of the list, so `ext` is still freed here.
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) throw TlsError("a key for the machine's own certificate could not be made");
  return key;
}

// Fills in serial, dates, subject and public key. The caller still has to set the issuer, add the
// extensions and sign, in that order, since the signature covers all the rest.
Cert newCertificate(EVP_PKEY* key, const std::string& commonName, Clock::time_point now,
                    Clock::duration life) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), X509_VERSION_3);
  // A random serial: a device that saw an earlier certificate of this authority must not mistake
  // a new one for it.
  Number serial(BN_new());
  // 127 bits fit in 16 bytes with the sign bit clear, within the 20 bytes X.509 allows a serial.
  BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
  // An hour back, for a device whose clock runs a little behind.
  ASN1_TIME_set(X509_getm_notBefore(cert.get()), toTimeT(now - std::chrono::hours(1)));
  // `life` counts from now, so with the hour before it a 397-day certificate spans 397 days and
  // one hour.
  ASN1_TIME_set(X509_getm_notAfter(cert.get()), toTimeT(now + life));
  // This name is the certificate's own, not a copy: the entry added below lands in the certificate
  // and nothing needs freeing.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_pubkey(cert.get(), key);
  return cert;
}

// The subjectAltName value for `names`: IP addresses as IP, the rest as DNS names. Names with
// characters a host name cannot hold are left out.
std::string altNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    std::string entry;
    if (std::string ip = canonicalAddress(n); !ip.empty()) {
      entry = "IP:" + ip;
    } else {
      const bool plain = !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.';
      });
      if (!plain) continue;
      entry = "DNS:" + n;
    }
    out += (out.empty() ? "" : ",") + entry;
  }
  return out;
}

// Writes `bytes` to `path` through a fresh file beside it, so a reader never sees half of it.
void writePrivate(const fs::path& path, const std::string& bytes, mode_t mode) {
  // In the same folder, and so on the same file system, which rename() needs to swap the file in
  // at one stroke.
  const fs::path temp = path.string() + ".new";
  ::unlink(temp.c_str());
  // O_EXCL insists on a new file, hence the unlink of any leftover first; the mode then holds from
  // the moment the file exists.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw TlsError(fmt::format("{} cannot be written: {}", path.string(), std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next one goes on from `done`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that after a crash the final name does not stand for contents
  // that never reached the disk.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    // Kept before unlink, which may overwrite errno.
    const int e = errno;
    ::unlink(temp.c_str());
    throw TlsError(fmt::format("{} cannot be written: {}", path.string(), std::strerror(e)));
  }
}

// A kept file, or nothing when there is none. A kept file that is a link, or anything but a
// plain file, is neither read nor replaced.
std::string readKept(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself; plain status would follow it and report the target.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) return {};
  if (st.type() != fs::file_type::regular)
    throw TlsError(fmt::format("{} is not a plain file; move it away and start again", path.string()));
  return readText(path, "file");
}

struct Pair {
  Cert cert;
  Key key;
};

// A kept certificate and key that still serve: both parse, belong together and stay valid for
// another day. Nullopt otherwise.
std::optional<Pair> keptPair(const fs::path& certFile, const fs::path& keyFile, Clock::time_point now) {
  // Both are read before either is judged, so a link or folder under either name throws TlsError
  // instead of counting as missing.
  const std::string certPem = readKept(certFile);
  const std::string keyPem = readKept(keyFile);
  if (certPem.empty() || keyPem.empty()) return std::nullopt;
  std::vector<Cert> certs = parseCertificates(certPem);
  Key key = parseKey(keyPem);
  if (certs.empty() || !key || X509_check_private_key(certs.front().get(), key.get()) != 1)
    return std::nullopt;
  // The first test turns away a certificate not valid yet, the second one about to end: with 20
  // hours left it is remade, with 30 it is kept.
  if (!validAt(certs.front().get(), now) || !validAt(certs.front().get(), now + kDay)) return std::nullopt;
  // The key stays readable by its owner only, whatever happened to the file since.
  ::chmod(keyFile.c_str(), 0600);
  return Pair{std::move(certs.front()), std::move(key)};
}

// Puts addresses into the spelling namesOf() returns; without this, a differently written address
// would look uncovered and the server certificate would be remade.
std::vector<std::string> wantedNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    std::string ip = canonicalAddress(n);
    out.push_back(ip.empty() ? n : ip);
  }
  return out;
}

}  // namespace

std::string certificateFingerprint(const std::string& pem) {
  std::vector<Cert> certs = parseCertificates(pem);
  return certs.empty() ? std::string() : fingerprintOf(certs.front().get());
}

TlsIdentity readTlsIdentity(const fs::path& certificate, const fs::path& key, Clock::time_point now) {
  const std::string certPem = readText(certificate, "certificate");
  const std::string keyPem = readText(key, "key");
  std::vector<Cert> chain = parseCertificates(certPem);
  if (chain.empty())
    throw TlsError(fmt::format("the TLS certificate {} holds no PEM certificate", certificate.string()));
  Key pkey = parseKey(keyPem);
  if (!pkey)
    throw TlsError(fmt::format(
        "the TLS key {} holds no PEM private key (an encrypted key must be decrypted first)", key.string()));
  // The key and the dates are checked against the first certificate in the file, which must
  // therefore be the server's own.
  if (X509_check_private_key(chain.front().get(), pkey.get()) != 1)
    throw TlsError(fmt::format("the TLS key {} does not belong to the certificate {}", key.string(),
                               certificate.string()));
  // The two bounds of validAt(), tested apart so that each failure gets its own message and date.
  std::time_t when = toTimeT(now);
  if (X509_cmp_time(X509_get0_notAfter(chain.front().get()), &when) <= 0)
    throw TlsError(fmt::format("the TLS certificate {} expired on {}", certificate.string(),
                               dayOf(X509_get0_notAfter(chain.front().get()))));
  if (X509_cmp_time(X509_get0_notBefore(chain.front().get()), &when) > 0)
    throw TlsError(fmt::format("the TLS certificate {} is not valid before {}", certificate.string(),
                               dayOf(X509_get0_notBefore(chain.front().get()))));
  return identityOf(chain, pkey.get());
}

SelfSignedTls selfSignedTls(const fs::path& folder, const std::vector<std::string>& names,
                            Clock::time_point now) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw TlsError(fmt::format("{} cannot be made: {}", folder.string(), ec.message()));
  SelfSignedTls out;

  std::optional<Pair> authority = keptPair(folder / kTlsAuthorityFile, folder / kTlsAuthorityKeyFile, now);
  if (authority) {
    BASIC_CONSTRAINTS* bc = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(authority->cert.get(), NID_basic_constraints, nullptr, nullptr));
    // `bc` is null when the certificate lacks the extension, which also counts as not being an
    // authority; the free below accepts null.
    const bool isAuthority = bc && bc->ca;
    BASIC_CONSTRAINTS_free(bc);
    if (!isAuthority) authority.reset();
  }
  if (!authority) {
    Key key = newKey();
    // Zeroed, and one byte longer than gethostname may fill, so the name ends properly even when
    // cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    Cert cert = newCertificate(key.get(), fmt::format("trainer serve on {}", host), now, kAuthorityLife);
    // The issuer is its own subject: this certificate is signed with its own key.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    // pathlen:0 lets it sign server certificates but no further authorities. Its key identifier
    // has to be there for the server certificate's "keyid:always" to copy.
    if (!addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
      throw TlsError("the machine's own certificate authority could not be made");
    // A stop between the two writes leaves a key and certificate that do not match, or just one of
    // them, and keptPair() turns both cases away next time.
    writePrivate(folder / kTlsAuthorityKeyFile, pemOf(key.get()), 0600);
    writePrivate(folder / kTlsAuthorityFile, pemOf(cert.get()), 0644);
    authority = Pair{std::move(cert), std::move(key)};
    out.madeAuthority = true;
  }

  const std::vector<std::string> wanted = wantedNames(names);
  std::optional<Pair> server = keptPair(folder / kTlsServerFile, folder / kTlsServerKeyFile, now);
  if (server) {
    const std::vector<std::string> held = namesOf(server->cert.get());
    // Extra names do no harm: a certificate for a and b still serves when only a is wanted.
    const bool covers = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& n) {
      return std::find(held.begin(), held.end(), n) != held.end();
    });
    // Names and key identifiers are compared first, then the signature itself. A server
    // certificate left from an earlier authority fails here and is made again.
    const bool signedHere = X509_check_issued(authority->cert.get(), server->cert.get()) == X509_V_OK &&
                            X509_verify(server->cert.get(), authority->key.get()) == 1;
    if (!covers || !signedHere) server.reset();
  }
  if (!server) {
    const std::string alt = altNames(wanted);
    Key key = newKey();
    const std::string commonName = wanted.empty() ? "localhost" : wanted.front();
    // The server certificate never outlives the authority that signs it.
    const Clock::duration left = timeUntil(X509_get0_notAfter(authority->cert.get()), now);
    // With 100 days left to the authority, the server certificate gets 100 days rather than 397.
    Cert cert = newCertificate(key.get(), commonName, now, std::min<Clock::duration>(kServerLife, left));
    X509_set_issuer_name(cert.get(), X509_get_subject_name(authority->cert.get()));
    if (!addExtension(cert.get(), authority->cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), authority->cert.get(), NID_key_usage, "critical,digitalSignature") ||
        !addExtension(cert.get(), authority->cert.get(), NID_ext_key_usage, "serverAuth") ||
        (!alt.empty() && !addExtension(cert.get(), authority->cert.get(), NID_subject_alt_name, alt)) ||
        !addExtension(cert.get(), authority->cert.get(), NID_authority_key_identifier, "keyid:always") ||
        X509_sign(cert.get(), authority->key.get(), EVP_sha256()) <= 0)
      throw TlsError("the machine's own server certificate could not be made");
    writePrivate(folder / kTlsServerKeyFile, pemOf(key.get()), 0600);
    writePrivate(folder / kTlsServerFile, pemOf(cert.get()), 0644);
    server = Pair{std::move(cert), std::move(key)};
    out.madeServer = true;
  }

  std::vector<Cert> chain;
  chain.push_back(std::move(server->cert));
  // A copy, since the authority's certificate is still needed for the texts below.
  chain.emplace_back(X509_dup(authority->cert.get()));
  out.identity = identityOf(chain, server->key.get());
  out.authorityPem = pemOf(authority->cert.get());
  out.authorityDer = derOf(authority->cert.get());
  out.fingerprint = fingerprintOf(authority->cert.get());
  return out;
}

}  // namespace trainer::native

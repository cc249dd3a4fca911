#pragma once
// Certificates for `trainer serve` over https: a trainer's own certificate and key read and
// checked before the server starts, or a certificate this machine makes for itself. The server
// speaks TLS through its own library; this side only reads, checks and makes the PEM texts.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace trainer::native {

// A certificate or key that cannot be used; the message names the file.
class TlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TlsIdentity {
  std::string certificatePem;      // the server's certificate, then the chain that signs it
  std::string keyPem;              // the server certificate's private key, unencrypted
  std::vector<std::string> names;  // the server certificate's subject alternative names, as written
  std::string notAfter;            // the server certificate's last day, "2026-12-25" (UTC)
};

// Reads a certificate (the chain after it, if any) and its private key from PEM files and checks
// that both parse, that the key belongs to the certificate and that the certificate is valid
// now. Throws TlsError naming the file at fault.
TlsIdentity readTlsIdentity(const std::filesystem::path& certificate, const std::filesystem::path& key,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// This machine's own certificate, kept in `folder`: an authority made once (the one a headset is
// asked to trust) and a server certificate it signs for `names` (host names and IP addresses).
// Both are reused while they stay valid for another day and the server certificate covers every
// name; otherwise what is missing is made anew. The private keys are written with mode 0600.
struct SelfSignedTls {
  TlsIdentity identity;
  std::string authorityPem;
  std::string authorityDer;  // the authority as a headset's settings install it
  std::string fingerprint;   // SHA-256 of the authority, "AB:CD:...", as a device shows it
  bool madeAuthority = false;
  bool madeServer = false;
};
SelfSignedTls selfSignedTls(const std::filesystem::path& folder, const std::vector<std::string>& names,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The files of `selfSignedTls` in its folder.
inline constexpr const char* kTlsAuthorityFile = "tls-authority.pem";
inline constexpr const char* kTlsAuthorityKeyFile = "tls-authority-key.pem";
inline constexpr const char* kTlsServerFile = "tls-server.pem";
inline constexpr const char* kTlsServerKeyFile = "tls-server-key.pem";

// SHA-256 of the first certificate of a PEM text, "AB:CD:..."; empty when it holds none.
std::string certificateFingerprint(const std::string& pem);

}  // namespace trainer::native

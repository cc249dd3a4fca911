#pragma once
// How a headset reaches `trainer serve`'s site: over https with a trainer's certificate or one
// this machine makes for itself, at an address it is shown as a QR code.
#include <CLI/CLI.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "native/HttpRouter.h"
#include "native/QrCode.h"

namespace trainer::app {

struct TlsFlags {
  std::string certificate;  // --tls-cert
  std::string key;          // --tls-key
  bool selfSigned = false;  // --tls-self-signed
};

void addTlsOptions(CLI::App& cmd, TlsFlags& flags);

struct TlsSetup {
  std::string certificatePem, keyPem;
  std::string summary;  // which certificate, until when, for which names
  // Of a certificate this machine made: the authority a headset installs; empty otherwise.
  std::string authorityDer, authorityFile, fingerprint;
  bool madeAuthority = false;
};

// The certificate and key the flags name (nullopt: plain http). A certificate or key that cannot
// be used is a TlsError naming the file. `dataDir` keeps the machine's own certificate; `host` is
// the address served on.
std::optional<TlsSetup> setUpTls(const TlsFlags& flags, const std::string& dataDir, const std::string& host);

// What a trainer reads once the site is up: the certificate, how a headset trusts one this
// machine made, and the address as a QR code (black on white when `terminal`).
void printSiteAccess(std::ostream& out, const std::string& address, const TlsSetup* tls, bool terminal);

// The address a device on the network opens: the bound host, or this machine's first network
// address when it is bound to every interface (0.0.0.0, ::), else the loopback address.
std::string siteAddress(const std::string& host, int port, bool secure,
                        const std::vector<std::string>& networkAddresses);

// The site's address, set once the port is bound and read by the routes meanwhile.
class PublishedAddress {
 public:
  void set(std::string address);
  std::string get() const;

 private:
  mutable std::mutex mutex_;
  std::string address_;
};

// The address and its code: `GET /api/site` (JSON: "address", "secure") and `GET /api/site/qr.svg`,
// and, for a certificate this machine made, `GET /trainer-ca.crt`, the authority a headset
// installs.
void addSiteAccessRoutes(native::HttpRouter& router, std::shared_ptr<const PublishedAddress> address,
                         const TlsSetup* tls);

}  // namespace trainer::app

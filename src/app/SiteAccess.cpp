/*
 * Settles how devices reach the served site: which certificate it uses, which address it
 * announces, and how that address is printed and offered over HTTP. The TLS setup made from the
 * flags is the shared input of the printed instructions and the routes. Its authority bytes are
 * filled only for a certificate made on this machine, and both places test them to decide whether
 * to offer an authority for installing. The address is published through a locked holder, since
 * the routes are registered before the port is known.
 */
#include "app/SiteAccess.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "native/NetworkAddresses.h"
#include "native/TlsCertificate.h"

namespace trainer::app {

namespace {

// Compares spellings only: these three forms count, and another way of writing the same IPv6
// address does not.
bool everyInterface(const std::string& host) { return host == "0.0.0.0" || host == "::" || host == "[::]"; }

// Every name and address a device may open the site by.
std::vector<std::string> namesToCover(const std::string& host) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& n) {
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  // A wildcard is something to bind to, not an address a device can open, so it is left out of the
  // certificate.
  if (!everyInterface(host)) add(host);
  for (const std::string& a : native::networkAddresses()) add(a);
  for (const std::string& n : native::hostNames()) add(n);
  add("127.0.0.1");
  add("::1");
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

void addTlsOptions(CLI::App& cmd, TlsFlags& flags) {
  CLI::Option* cert = cmd.add_option("--tls-cert", flags.certificate,
                                     "Serve https with this PEM certificate (and its chain)");
  CLI::Option* key = cmd.add_option("--tls-key", flags.key, "The PEM private key of --tls-cert");
  CLI::Option* self =
      cmd.add_flag("--tls-self-signed", flags.selfSigned,
                   "Serve https with a certificate this machine makes and keeps in the data directory");
  // Certificate and key come only as a pair, and neither goes with the self-signed flag. This lets
  // setUpTls decide by the certificate's path alone.
  cert->needs(key);
  key->needs(cert);
  self->excludes(cert)->excludes(key);
}

std::optional<TlsSetup> setUpTls(const TlsFlags& flags, const std::string& dataDir, const std::string& host) {
  if (!flags.certificate.empty()) {
    native::TlsIdentity id = native::readTlsIdentity(flags.certificate, flags.key);
    // The authority fields stay empty here, which turns off the install instructions and the
    // download route.
    TlsSetup tls{std::move(id.certificatePem), std::move(id.keyPem), {}, {}, {}, {}};
    tls.summary = fmt::format("TLS: {} (valid until {}){}", flags.certificate, id.notAfter,
                              id.names.empty() ? "" : ", for " + joined(id.names));
    return tls;
  }
  if (!flags.selfSigned) return std::nullopt;
  const std::filesystem::path folder(dataDir);
  // The names are gathered afresh at each start, from the addresses the machine has now.
  native::SelfSignedTls made = native::selfSignedTls(folder, namesToCover(host));
  TlsSetup tls{std::move(made.identity.certificatePem), std::move(made.identity.keyPem), {}, {}, {}, {}};
  tls.summary =
      fmt::format("TLS: this machine's own certificate, {} ({}, valid until {}), for {}",
                  made.madeServer ? "made now" : "reused", (folder / native::kTlsServerFile).string(),
                  made.identity.notAfter, joined(made.identity.names));
  tls.authorityDer = std::move(made.authorityDer);
  tls.authorityFile = (folder / native::kTlsAuthorityFile).string();
  tls.fingerprint = std::move(made.fingerprint);
  tls.madeAuthority = made.madeAuthority;
  return tls;
}

void printSiteAccess(std::ostream& out, const std::string& address, const TlsSetup* tls, bool terminal) {
  if (tls) {
    out << tls->summary << "\n";
    // The address ends in a slash, so the file name is appended to it directly.
    if (!tls->authorityDer.empty())
      out << fmt::format(
          "Each headset trusts this machine's certificates once: open {}trainer-ca.crt in the headset's\n"
          "browser, go past its warning, install the file it downloads in the headset's settings (security,\n"
          "credentials, install a certificate, CA certificate), then open the site again. The certificate\n"
          "it installs ({}, {}) has the SHA-256 fingerprint\n  {}\n",
          address, tls->authorityFile, tls->madeAuthority ? "made now" : "kept from before",
          tls->fingerprint);
  }
  out << fmt::format("Open {} on the headset, or point its camera at this code:\n", address);
  out << native::qrTerminalText(native::qrEncode(address), terminal);
}

std::string siteAddress(const std::string& host, int port, bool secure,
                        const std::vector<std::string>& networkAddresses) {
  std::string name = host;
  if (everyInterface(host)) name = networkAddresses.empty() ? "127.0.0.1" : networkAddresses.front();
  // An IPv6 address needs brackets, or its colons would run into the port: ::1 becomes [::1],
  // while a host already given in brackets is left alone.
  if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
  return fmt::format("{}://{}:{}/", secure ? "https" : "http", name, port);
}

void PublishedAddress::set(std::string address) {
  std::lock_guard lock(mutex_);
  address_ = std::move(address);
}

// Returns a copy made under the lock, so the caller can use it while another thread calls set().
std::string PublishedAddress::get() const {
  std::lock_guard lock(mutex_);
  return address_;
}

void addSiteAccessRoutes(native::HttpRouter& router, std::shared_ptr<const PublishedAddress> address,
                         const TlsSetup* tls) {
  // Read once at registration. The handlers keep this flag and never the `tls` pointer, which need
  // only be valid during the call.
  const bool authority = tls && !tls->authorityDer.empty();
  router.add("GET", "/api/site", [address, authority](const native::HttpRequest&) {
    // Read at each request, because the address is still empty when the route is added. One copy
    // serves all fields, so they agree with each other.
    const std::string a = address->get();
    // The certificate a headset installs, when this machine made its own.
    const nlohmann::json ca = authority ? nlohmann::json(a + "trainer-ca.crt") : nlohmann::json();
    native::HttpResponse r = native::HttpResponse::json(
        200, nlohmann::json{{"address", a}, {"secure", a.rfind("https:", 0) == 0}, {"authority", ca}}.dump());
    r.headers.push_back({"Cache-Control", "no-cache"});
    return r;
  });
  router.add("GET", "/api/site/qr.svg", [address](const native::HttpRequest&) {
    native::HttpResponse r;
    r.headers = {{"Content-Type", "image/svg+xml"}, {"Cache-Control", "no-cache"}};
    r.body = native::qrSvg(native::qrEncode(address->get()));
    return r;
  });
  if (authority) {
    // The route owns its own copy of the certificate, shared by all requests; each response then
    // copies the bytes into its body.
    auto der = std::make_shared<const std::string>(tls->authorityDer);
    router.add("GET", "/trainer-ca.crt", [der](const native::HttpRequest&) {
      native::HttpResponse r;
      r.headers = {{"Content-Type", "application/x-x509-ca-cert"},
                   {"Content-Disposition", "attachment; filename=\"trainer-ca.crt\""}};
      r.body = *der;
      return r;
    });
  }
}

}  // namespace trainer::app

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "app/Command.h"
#include "app/CommandOptions.h"
#include "app/Runner.h"
#include "app/SiteAccess.h"
#include "app/SiteServer.h"
#include "app/StopSignals.h"
#include "native/HttpRouter.h"
#include "native/HttpServer.h"
#include "native/NetworkAddresses.h"
#include "native/SettingsResolver.h"
#include "native/TlsCertificate.h"

namespace trainer::app {

namespace {

struct ServeFlags {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string site = TRAINER_DEFAULT_SITE_DIR;
  SettingsFlags settings;
  TlsFlags tls;
};

// Serves the site until Ctrl-C.
int runServe(const ServeFlags& f, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(f.site) / "index.html", ec)) {
    err << fmt::format("trainer: no built site in {}; `scripts/bootstrap web` builds it\n", f.site);
    return kExitUsage;
  }
  const SiteServer site(f.site);
  const Settings settings = resolveSettings(f.settings, TRAINER_DEFAULT_CONTENT_DIR);
  std::optional<TlsSetup> tls;
  try {
    tls = setUpTls(f.tls, settings.dataDir, f.host);
  } catch (const native::TlsError& e) {
    err << "trainer: " << e.what() << "\n";
    return kExitUsage;
  }
  native::HttpRouter router;
  router.fallback([&site](const native::HttpRequest& request) { return site.answer(request); });
  native::HttpServerOptions options;
  options.host = f.host;
  options.port = f.port;
  if (tls) {
    options.tlsCertificatePem = tls->certificatePem;
    options.tlsKeyPem = tls->keyPem;
  }
  native::HttpServer server(options,
                            [&router](const native::HttpRequest& request) { return router(request); });
  // The routes are in place before the first request; the address they give is known once the
  // port is bound, so they read it through this.
  auto address = std::make_shared<PublishedAddress>();
  addSiteAccessRoutes(router, address, tls ? &*tls : nullptr);
  const int port = server.start();
  if (!port) {
    err << fmt::format("trainer: cannot listen on {}:{} ({}; --port 0 takes a free one)\n", f.host, f.port,
                       server.error().empty() ? "another program may hold the port" : server.error());
    return kExitFailed;
  }
  address->set(siteAddress(f.host, port, tls.has_value(), native::networkAddresses()));
  out << fmt::format("Serving {} at {} (Ctrl-C stops)", f.site, address->get()) << std::endl;
  printSiteAccess(out, address->get(), tls ? &*tls : nullptr, &out == &std::cout && ::isatty(STDOUT_FILENO));
  out << std::flush;
  StopSignals signals;
  while (!*StopSignals::flag()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  return kExitOk;
}

}  // namespace

Command addServeCommand(CLI::App& app) {
  auto flags = std::make_shared<ServeFlags>();
  CLI::App* serve =
      app.add_subcommand("serve", "Serve the built browser site (scripts/bootstrap web builds it)");
  serve->add_option("--port", flags->port, "Port (0: any free one)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serve->add_option("--host", flags->host, "Address to listen on")->capture_default_str();
  serve->add_option("--site", flags->site, "The site folder")->capture_default_str();
  addSettingOptions(*serve, flags->settings, false, true);
  addTlsOptions(*serve, flags->tls);
  return {serve, [flags](std::ostream& out, std::ostream& err) { return runServe(*flags, out, err); }};
}

}  // namespace trainer::app

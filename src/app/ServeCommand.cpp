#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "app/Command.h"
#include "app/Runner.h"
#include "app/SiteServer.h"
#include "app/StopSignals.h"
#include "native/HttpRouter.h"
#include "native/HttpServer.h"

namespace trainer::app {

namespace {

struct ServeFlags {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string site = TRAINER_DEFAULT_SITE_DIR;
};

// Serves the site until Ctrl-C.
int runServe(const ServeFlags& f, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(f.site) / "index.html", ec)) {
    err << fmt::format("trainer: no built site in {}; `scripts/bootstrap web` builds it\n", f.site);
    return kExitUsage;
  }
  const SiteServer site(f.site);
  native::HttpRouter router;
  router.fallback([&site](const native::HttpRequest& request) { return site.answer(request); });
  native::HttpServerOptions options;
  options.host = f.host;
  options.port = f.port;
  native::HttpServer server(options,
                            [&router](const native::HttpRequest& request) { return router(request); });
  const int port = server.start();
  if (!port) {
    err << fmt::format(
        "trainer: cannot listen on {}:{} (another program may hold the port; --port 0 takes a free one)\n",
        f.host, f.port);
    return kExitFailed;
  }
  const std::string host = f.host.find(':') != std::string::npos ? "[" + f.host + "]" : f.host;
  out << fmt::format("Serving {} at http://{}:{}/ (Ctrl-C stops)", f.site, host, port) << std::endl;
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
  return {serve, [flags](std::ostream& out, std::ostream& err) { return runServe(*flags, out, err); }};
}

}  // namespace trainer::app

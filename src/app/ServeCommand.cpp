#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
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
#include "native/SqlDatabase.h"
#include "native/TlsCertificate.h"
#include "server/ResultsApi.h"
#include "server/RunForm.h"

namespace trainer::app {

namespace {

struct ServeFlags {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string site = TRAINER_DEFAULT_SITE_DIR;
  std::string database;
  SettingsFlags settings;
  TlsFlags tls;
};

// The results database: --database, else TRAINER_DATABASE, else results.sqlite3 in the data
// directory. An address can carry a password, so it is never printed as given.
std::string databaseAddress(const ServeFlags& f, const Settings& settings) {
  if (!f.database.empty()) return f.database;
  if (auto env = processEnv("TRAINER_DATABASE"); env && !env->empty()) return *env;
  return settings.dataDir + "results.sqlite3";
}

// The question keys of every module's form, for the texts the counts are shown with.
std::vector<std::string> questionKeys() {
  std::vector<std::string> keys;
  for (const server::ModuleForm& form : server::moduleForms())
    for (const server::RunField& f : form.fields)
      if (f.kind == server::RunField::Kind::Answer) keys.emplace_back(f.question);
  return keys;
}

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

  native::HttpServerOptions options;
  options.host = f.host;
  options.port = f.port;
  if (tls) {
    options.tlsCertificatePem = tls->certificatePem;
    options.tlsKeyPem = tls->keyPem;
  }
  // Each handler thread may hold a database connection; a streamed CSV holds one more of its own.
  options.handlerThreads = std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency()));

  std::mutex logMutex;
  auto log = [&logMutex, &err](std::string_view line) {
    std::lock_guard lock(logMutex);
    err << "trainer: " << line << std::endl;
  };
  std::unique_ptr<server::ResultsStore> store;
  try {
    store = std::make_unique<server::ResultsStore>(
        native::openSqlDatabase(databaseAddress(f, settings), options.handlerThreads + 8));
  } catch (const std::exception& e) {
    err << fmt::format("trainer: the results database cannot be used: {}\n", e.what());
    return kExitFailed;
  }
  std::string why;
  server::QuestionTexts texts = server::loadQuestionTexts(settings.contentDir, questionKeys(), why);
  if (!why.empty()) log(fmt::format("questions are counted without their texts: {}", why));
  // Reading results needs a trainer; until trainers are set up, nobody is one.
  server::NoTrainers trainers;
  server::ResultsApi api(*store, trainers, std::move(texts), log);

  native::HttpRouter router;
  router.addPrefix("", "/api/", [&api](const native::HttpRequest& request) { return *api.handle(request); });
  router.fallback([&site](const native::HttpRequest& request) { return site.answer(request); });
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
  out << fmt::format("Serving {} at {} (Ctrl-C stops); results in {}", f.site, address->get(),
                     store->database().describe())
      << std::endl;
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
  serve->add_option(
      "--database", flags->database,
      "Results database: an SQLite file, or a postgresql:// address (default: TRAINER_DATABASE, "
      "else results.sqlite3 in the data directory)");
  addSettingOptions(*serve, flags->settings, true, true);
  addTlsOptions(*serve, flags->tls);
  return {serve, [flags](std::ostream& out, std::ostream& err) { return runServe(*flags, out, err); }};
}

}  // namespace trainer::app

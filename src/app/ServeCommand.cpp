/*
 * Sets up the `serve` command and runs it: the options fill one flags struct, and the returned
 * callback passes it to the routine that serves until a stop signal. That routine first settles
 * what can fail on bad input (site folder, certificate, database, record store), then builds the
 * routes, and binds the port last. Requests under /api/ go to the results API, those under
 * /trainer/ must pass the sign-in check, and the rest is answered from the site folder. Statements
 * for a record store are sent by a separate sender, created only when an address for one was
 * given.
 */
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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
#include "server/Access.h"
#include "server/ResultsApi.h"
#include "server/RunForm.h"
#include "server/XapiOutbox.h"
#include "server/XapiSender.h"

namespace trainer::app {

namespace {

// The values as the options leave them. For the ingest key, the record store's fields and the site
// address an empty string means "not given", and the fallback is chosen when the command runs, not
// here.
struct ServeFlags {
  // The loopback address keeps the site reachable from this machine only, so headsets need another
  // --host.
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string site = TRAINER_DEFAULT_SITE_DIR;
  std::string database;
  std::string ingestKey;
  std::string lrsUrl;
  std::string lrsCredentialsFile;
  std::string siteUrl;
  double passMark = 0.8;
  SettingsFlags settings;
  TlsFlags tls;
};

// The flag wins over the environment variable. A flag given as an empty string counts as not
// given, and the result is empty when neither has a value.
std::string flagOrEnv(const std::string& flag, const char* name) {
  if (!flag.empty()) return flag;
  auto env = processEnv(name);
  return env ? *env : std::string();
}

// The learning record store's address and credentials, or why they cannot be used. The
// credentials come from a file or the environment, never from the command line, where any user
// of the machine can read them.
std::optional<server::LrsSettings> lrsSettings(const ServeFlags& f, std::string& why) {
  server::LrsSettings lrs;
  lrs.url = flagOrEnv(f.lrsUrl, "TRAINER_LRS_URL");
  // No address is a valid result, not an error: the caller gets settings with an empty url and
  // creates no sender. Credentials are not looked at in that case.
  if (lrs.url.empty()) return lrs;
  if (!lrs.url.starts_with("http://") && !lrs.url.starts_with("https://")) {
    why = "the record store's address (--lrs-url) begins with http:// or https://";
    return std::nullopt;
  }
  // Only the part between "://" and the next slash is searched, so an @ later in the path is
  // allowed. For http, start is 4 + 3 = 7; without a further slash the count is larger than the
  // string and substr stops at its end.
  const std::size_t start = lrs.url.find("://") + 3;
  if (lrs.url.substr(start, lrs.url.find('/', start) - start).find('@') != std::string::npos) {
    why =
        "the record store's address (--lrs-url) must not carry credentials: put them in "
        "--lrs-credentials-file or TRAINER_LRS_CREDENTIALS";
    return std::nullopt;
  }
  const std::string file = flagOrEnv(f.lrsCredentialsFile, "TRAINER_LRS_CREDENTIALS_FILE");
  // A named file takes precedence over the credentials variable, and one that cannot be read is an
  // error instead of a silent fall back to that variable.
  if (!file.empty()) {
    std::ifstream in(file);
    // getline also fails on an empty file, so that is reported as unreadable too. Lines after the
    // first are ignored.
    if (!in || !std::getline(in, lrs.credentials)) {
      why = fmt::format("the record store's credentials file {} cannot be read", file);
      return std::nullopt;
    }
    // Strips the carriage return of a file with Windows line ends and trailing spaces, which would
    // otherwise become part of the secret.
    while (!lrs.credentials.empty() && (lrs.credentials.back() == '\r' || lrs.credentials.back() == ' '))
      lrs.credentials.pop_back();
  } else if (auto env = processEnv("TRAINER_LRS_CREDENTIALS")) {
    lrs.credentials = *env;
  }
  // Empty credentials pass, for a store that asks for none; otherwise a colon somewhere is all
  // that is checked.
  if (!lrs.credentials.empty() && lrs.credentials.find(':') == std::string::npos) {
    why = "the record store's credentials are KEY:SECRET on one line";
    return std::nullopt;
  }
  return lrs;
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
  // The overload with an error code makes a missing or unreadable folder count as "no index.html"
  // instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(f.site) / "index.html", ec)) {
    err << fmt::format("trainer: no built site in {}; `scripts/bootstrap web` builds it\n", f.site);
    return kExitUsage;
  }
  const SiteServer site(f.site);
  // Resolved before TLS because a certificate made here is kept in the data directory.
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

  // Handler threads and the sender share this log, and the lock keeps their lines whole. The
  // lambda refers to locals of this function, so it must not be used after the function returns.
  std::mutex logMutex;
  auto log = [&logMutex, &err](std::string_view line) {
    std::lock_guard lock(logMutex);
    err << "trainer: " << line << std::endl;
  };
  std::unique_ptr<server::ResultsStore> store;
  try {
    // Eight more than the handler threads: with 8 hardware threads that is 16 handlers and 24
    // here.
    store = std::make_unique<server::ResultsStore>(
        native::openSqlDatabase(resultsDatabaseAddress(f.database, settings), options.handlerThreads + 8));
  } catch (const std::exception& e) {
    err << fmt::format("trainer: the results database cannot be used: {}\n", e.what());
    return kExitFailed;
  }
  // Missing question texts only cost the labels, so the reason is logged and serving goes on;
  // unusable record store settings, reported through the same string, end the command.
  std::string why;
  server::QuestionTexts texts = server::loadQuestionTexts(settings.contentDir, questionKeys(), why);
  if (!why.empty()) log(fmt::format("questions are counted without their texts: {}", why));
  why.clear();
  const std::optional<server::LrsSettings> lrs = lrsSettings(f, why);
  if (!lrs) {
    err << "trainer: " << why << '\n';
    return kExitUsage;
  }
  server::UserStore users(*store);
  server::SessionStore sessions(*store);
  server::LoginThrottle throttle;
  server::TrainerAccess trainers(users, sessions, throttle, {flagOrEnv(f.ingestKey, "TRAINER_INGEST_KEY")});
  server::ResultsApi api(*store, trainers, texts, log);

  native::HttpRouter router;
  router.addPrefix("", "/api/", [&api](const native::HttpRequest& request) { return *api.handle(request); });
  // The order matters: what the access object answers itself comes before the session check, and
  // the files come after it.
  router.addPrefix("", "/trainer/", [&trainers, &site](const native::HttpRequest& request) {
    if (auto answer = trainers.handle(request)) return *answer;
    // The dashboard's files are for trainers: a browser without a session signs in first.
    if (!trainers.signedIn(request)) return server::TrainerAccess::toLogin(request);
    return site.answer(request);
  });
  router.fallback([&site](const native::HttpRequest& request) { return site.answer(request); });
  native::HttpServer server(options,
                            [&router](const native::HttpRequest& request) { return router(request); });
  // The routes are in place before the first request; the address they give is known once the
  // port is bound, so they read it through this.
  auto address = std::make_shared<PublishedAddress>();
  // The server calls the router by reference, so routes added after its construction still count,
  // but they have to be in before start().
  addSiteAccessRoutes(router, address, tls ? &*tls : nullptr);
  // The port really bound, which differs from the flag when --port is 0; a result of 0 means that
  // listening failed.
  const int port = server.start();
  if (!port) {
    err << fmt::format("trainer: cannot listen on {}:{} ({}; --port 0 takes a free one)\n", f.host, f.port,
                       server.error().empty() ? "another program may hold the port" : server.error());
    return kExitFailed;
  }
  address->set(siteAddress(f.host, port, tls.has_value(), native::networkAddresses()));
  std::unique_ptr<server::XapiSender> sender;
  if (!lrs->url.empty()) {
    server::XapiSite xapiSite;
    // The fallback is this server's own address, which is known only now that the port is bound.
    xapiSite.homePage = f.siteUrl.empty() ? address->get() : f.siteUrl;
    xapiSite.passMark = f.passMark;
    sender = std::make_unique<server::XapiSender>(*store, *lrs, xapiSite, texts,
                                                  server::XapiSender::Options{}, log);
    // The statements are queued through the transaction the store passes in, and then the sender
    // is woken to look at the outbox. The hook reads `sender` by reference, so it is set only once
    // that pointer is filled.
    store->onStored([&sender](native::SqlTransaction& tx, std::int64_t id, std::int64_t at) {
      server::XapiOutbox::enqueue(tx, id, at);
      sender->wake();
    });
    sender->start();
  }
  out << fmt::format("Serving {} at {} (Ctrl-C stops); results in {}", f.site, address->get(),
                     store->database().describe())
      << std::endl;
  // The code is drawn for a terminal only when the output is the real standard output and that is
  // a terminal, not a pipe or a file.
  printSiteAccess(out, address->get(), tls ? &*tls : nullptr, &out == &std::cout && ::isatty(STDOUT_FILENO));
  out << std::flush;
  // Only a hint for the operator: a failed query is logged and the server, already running,
  // carries on.
  try {
    if (users.list().empty())
      log("no trainers are set up, so nobody can read results: `trainer users add NAME` adds one");
  } catch (const native::SqlError& e) {
    log(fmt::format("the trainers could not be read: {}", e.what()));
  }
  if (sender) log(fmt::format("xAPI statements of new runs go to {}", lrs->url));
  StopSignals signals;
  while (!*StopSignals::flag()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Requests end first, because storing a run wakes the sender; the sender stops after the last of
  // them.
  server.stop();
  if (sender) sender->stop();
  return kExitOk;
}

}  // namespace

Command addServeCommand(CLI::App& app) {
  // The options write into this struct when the command line is parsed, after this function has
  // returned. The callback's shared pointer keeps it alive until then and through the run.
  auto flags = std::make_shared<ServeFlags>();
  CLI::App* serve =
      app.add_subcommand("serve", "Serve the built browser site (scripts/bootstrap web builds it)");
  serve->add_option("--port", flags->port, "Port (0: any free one)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serve->add_option("--host", flags->host, "Address to listen on")->capture_default_str();
  serve->add_option("--site", flags->site, "The site folder")->capture_default_str();
  addDatabaseOption(*serve, flags->database);
  addSettingOptions(*serve, flags->settings, true, true);
  serve->add_option("--ingest-key", flags->ingestKey,
                    "Take runs only with this key as the query parameter key (default: TRAINER_INGEST_KEY; "
                    "none: anyone may send runs)");
  serve->add_option("--lrs-url", flags->lrsUrl,
                    "xAPI endpoint of a learning record store that every new run's statements go to "
                    "(default: TRAINER_LRS_URL; none: no statements)");
  serve->add_option("--lrs-credentials-file", flags->lrsCredentialsFile,
                    "File whose first line is the record store's KEY:SECRET (default: "
                    "TRAINER_LRS_CREDENTIALS_FILE, else the text of TRAINER_LRS_CREDENTIALS)");
  serve->add_option("--site-url", flags->siteUrl,
                    "The site's address as trainees reach it, which the statements name their activities by "
                    "(default: this server's own address)");
  // A fraction, not a percentage: 0.8 stands for 80 percent, and values outside 0 to 1 are refused
  // at parsing.
  serve->add_option("--pass-mark", flags->passMark, "Share of a module's full marks that passes it")
      ->check(finiteWithin(0, 1))
      ->capture_default_str();
  addTlsOptions(*serve, flags->tls);
  return {serve, [flags](std::ostream& out, std::ostream& err) { return runServe(*flags, out, err); }};
}

}  // namespace trainer::app

// How a headset reaches `trainer serve`: the address it is shown, the QR code in the terminal (read
// back by a QR decoder), https with the machine's own certificate, and certificates that cannot be
// used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "app/SiteAccess.h"

extern char** environ;

namespace trainer::apptest {
namespace {

TEST(SiteAddress, IsWhatAnotherDeviceOpens) {
  const std::vector<std::string> lan{"192.168.1.20", "fd00::2"};
  const struct {
    std::string host;
    bool secure;
    std::vector<std::string> addresses;
    std::string address;
  } cases[] = {
      {"127.0.0.1", false, lan, "http://127.0.0.1:8080/"},
      {"0.0.0.0", true, lan, "https://192.168.1.20:8080/"},
      {"::", true, lan, "https://192.168.1.20:8080/"},
      {"0.0.0.0", false, {}, "http://127.0.0.1:8080/"},
      {"::", true, {"fd00::2"}, "https://[fd00::2]:8080/"},
      {"::1", false, lan, "http://[::1]:8080/"},
      {"trainer.example.org", true, lan, "https://trainer.example.org:8080/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::siteAddress(c.host, 8080, c.secure, c.addresses), c.address) << c.host;
}

// `trainer serve` running in the background until it is stopped.
class Server {
 public:
  explicit Server(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{TRAINER_BINARY, "serve"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TRAINER_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Server() {
    stop();
    if (out_) std::fclose(out_);
  }
  // The next line of its output, without the line feed; false once it ends.
  bool line(std::string& text) {
    text.clear();
    if (!out_) return false;
    for (int c; (c = std::fgetc(out_)) != EOF;) {
      if (c == '\n') return true;
      text += static_cast<char>(c);
    }
    return !text.empty();
  }
  int stop() {
    if (pid_ <= 0) return code_;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code_;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int code_ = -1;
};

// What serve printed up to the end of its QR code, and the code's modules, row by row.
struct Printed {
  std::string text;
  std::string address;
  std::vector<std::vector<bool>> modules;
};

Printed readUntilCode(Server& server) {
  Printed p;
  std::string line;
  while (server.line(line)) {
    p.text += line + "\n";
    if (line.rfind("Serving ", 0) == 0) {
      const std::size_t at = line.find(" at "), end = line.find(" (Ctrl-C");
      p.address = line.substr(at + 4, end - at - 4);
    }
    if (line.find("point its camera at this code:") != std::string::npos) break;
  }
  // Two rows of modules a line: the glyph's dark halves are the dark modules.
  std::size_t rows = 0;
  while (server.line(line)) {
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      top.push_back(glyph == "\u2580" || glyph == "\u2588");
      bottom.push_back(glyph == "\u2584" || glyph == "\u2588");
      i += 3;
    }
    if (rows == 0) rows = top.size();
    p.modules.push_back(top);
    p.modules.push_back(bottom);
    if (p.modules.size() >= rows) break;
  }
  p.modules.resize(rows);
  return p;
}

// What a QR decoder reads in the modules, drawn eight pixels to a module.
std::string decoded(const std::vector<std::vector<bool>>& modules, const fs::path& dir) {
  const int scale = 8;
  const int side = static_cast<int>(modules.size()) * scale;
  const fs::path image = dir / "code.pgm";
  {
    std::ofstream pgm(image, std::ios::binary);
    pgm << "P5\n" << side << " " << side << "\n255\n";
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const auto& row = modules[static_cast<std::size_t>(y / scale)];
        const std::size_t col = static_cast<std::size_t>(x / scale);
        pgm.put(col < row.size() && row[col] ? '\0' : '\xff');
      }
  }
  const std::string command = "zbarimg --quiet --raw " + quoted(image) + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class SiteAccess : public ProgramRun {
 protected:
  fs::path site = dir_ / "site";
  fs::path data = dir_ / "data";
  void SetUp() override {
    fs::create_directories(site);
    write("site/index.html", "<!doctype html>");
  }
};

TEST_F(SiteAccess, PlainServingShowsItsAddressAsACode) {
  Server server({"--site", site.string(), "--data-dir", data.string(), "--port", "0"});
  const Printed p = readUntilCode(server);
  ASSERT_EQ(p.address.rfind("http://127.0.0.1:", 0), 0u) << p.text;
  ASSERT_FALSE(p.modules.empty()) << p.text;
  EXPECT_EQ(decoded(p.modules, dir_), p.address);
  EXPECT_EQ(p.text.find("TLS"), std::string::npos) << p.text;
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(SiteAccess, SelfSignedServingIsVerifiedByTheAuthorityItShows) {
  std::string fingerprint;
  for (int round = 0; round < 2; ++round) {
    Server server({"--site", site.string(), "--data-dir", data.string(), "--port", "0", "--tls-self-signed"});
    const Printed p = readUntilCode(server);
    ASSERT_EQ(p.address.rfind("https://127.0.0.1:", 0), 0u) << p.text;
    EXPECT_EQ(decoded(p.modules, dir_), p.address);
    // The first start makes the certificates, the second reuses them, and the authority a
    // headset trusts is the same.
    EXPECT_NE(p.text.find(round == 0 ? "certificate, made now" : "certificate, reused"), std::string::npos)
        << p.text;
    const std::size_t at = p.text.find("SHA-256 fingerprint\n  ");
    ASSERT_NE(at, std::string::npos) << p.text;
    const std::string shown = p.text.substr(at + 22, 95);
    if (round == 0) fingerprint = shown;
    EXPECT_EQ(shown, fingerprint);

    const int port = std::stoi(p.address.substr(p.address.rfind(':') + 1));
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path((data / "tls-authority.pem").c_str());
    client.enable_server_certificate_verification(true);
    auto info = client.Get("/api/site");
    ASSERT_TRUE(info) << httplib::to_string(info.error());
    EXPECT_EQ(nlohmann::json::parse(info->body)["address"], p.address);
    EXPECT_EQ(nlohmann::json::parse(info->body)["authority"], p.address + "trainer-ca.crt");
    auto authority = client.Get("/trainer-ca.crt");
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->get_header_value("Content-Type"), "application/x-x509-ca-cert");
    EXPECT_FALSE(authority->body.empty());
    auto svg = client.Get("/api/site/qr.svg");
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_EQ(server.stop(), 0);
  }
}

TEST_F(SiteAccess, ACertificateThatCannotBeUsedStopsServeNamingIt) {
  const fs::path key = write("key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const fs::path cert = write("cert.pem", "not a certificate");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--tls-cert " + quoted(dir_ / "missing.pem") + " --tls-key " + quoted(key),
       (dir_ / "missing.pem").string() + " cannot be read"},
      {"--tls-cert " + quoted(cert) + " --tls-key " + quoted(key),
       cert.string() + " holds no PEM certificate"},
      {"--tls-cert " + quoted(cert), "--tls-cert requires --tls-key"},
      {"--tls-self-signed --tls-cert " + quoted(cert) + " --tls-key " + quoted(key), "excludes"},
  };
  for (const auto& c : cases) {
    const Result r = program("serve --port 0 --site " + quoted(site) + " " + c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace trainer::apptest

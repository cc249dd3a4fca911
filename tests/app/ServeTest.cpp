// `trainer serve`: which request paths reach which files, the media types, and the site on a live
// server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "app/SiteServer.h"
#include "native/HttpServer.h"
#include "support/TempDir.h"

namespace trainer::app {
namespace {

namespace fs = std::filesystem;

class ServeTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path site = fs::path(dir.path()) / "site";

  void SetUp() override {
    fs::create_directories(site / "media/video");
    fs::create_directories(site / "sub");
    testing::writeFile((site / "index.html").string(), "<!doctype html>");
    testing::writeFile((site / "sub/index.html").string(), "sub");
    testing::writeFile((site / "media/video/1a.webm").string(), "0123456789");
    testing::writeFile(dir.path() + "secret.txt", "secret");
    fs::create_symlink(fs::path(dir.path()) / "secret.txt", site / "link.txt");
    fs::create_directories(site / ".git");
    testing::writeFile((site / ".git/config").string(), "secret");
    testing::writeFile((site / ".env").string(), "secret");
    fs::create_symlink(site / ".env", site / "env.txt");
  }
};

TEST_F(ServeTest, RequestPathsReachOnlyFilesInsideTheSite) {
  const struct {
    const char* request;
    const char* file;  // relative to the site; null: refused
  } cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/./index.html", "index.html"},
      {"/media/video/1a.webm", "media/video/1a.webm"},
      {"/sub", "sub/index.html"},
      {"/sub/", "sub/index.html"},
      {"/../secret.txt", nullptr},
      {"/media/../../secret.txt", nullptr},
      {"/media/..", nullptr},
      {"/media\\..\\..\\secret.txt", nullptr},
      {"/link.txt", nullptr},  // a link that leads out of the folder
      {"/.env", nullptr},      // hidden names
      {"/.git/config", nullptr},
      {"/.git/", nullptr},
      {"/media/.hidden", nullptr},
      {"/env.txt", nullptr},  // a link to a hidden name
      {"/media/video", nullptr},
      {"/missing.js", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto file = siteFile(site, c.request);
    if (c.file) {
      ASSERT_TRUE(file) << c.request;
      EXPECT_EQ(*file, fs::canonical(site / c.file)) << c.request;
    } else {
      EXPECT_FALSE(file) << c.request << " reached " << file->string();
    }
  }
}

TEST(ContentType, FollowsTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},   {"trainer.js", "text/javascript; charset=utf-8"},
      {"trainer.wasm", "application/wasm"},         {"media/video/1A.WEBM", "video/webm"},
      {"media/vo/vo_5.ogg", "audio/ogg"},           {"scenes.json", "application/json"},
      {"trainer.data", "application/octet-stream"}, {"a.dir/noextension", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.path), c.type) << c.path;
}

TEST_F(ServeTest, ServesTheSiteWithTypesAndRanges) {
  const SiteServer files(site);
  native::HttpServerOptions options;
  options.port = 0;
  native::HttpServer server(options, [&](const native::HttpRequest& r) { return files.answer(r); });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  httplib::Client client("127.0.0.1", port);

  auto index = client.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(index->body, "<!doctype html>");

  // Video elements read their files in ranges.
  const struct {
    const char* range;
    int status;
    const char* contentRange;
    const char* body;
  } ranges[] = {
      {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
      {"bytes=4-999999", 206, "bytes 4-9/10", "456789"},
      {"bytes=0-,0-,0-,0-", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=0-1,5-6", 200, "", "0123456789"},
      {"bytes=-0", 416, "bytes */10", nullptr},
      {"bytes=10-", 416, "bytes */10", nullptr},
  };
  for (const auto& c : ranges) {
    auto part = client.Get("/media/video/1a.webm", {{"Range", c.range}});
    ASSERT_TRUE(part) << c.range;
    EXPECT_EQ(part->status, c.status) << c.range;
    EXPECT_EQ(part->get_header_value("Content-Range"), c.contentRange) << c.range;
    if (c.body) {
      EXPECT_EQ(part->body, c.body) << c.range;
      EXPECT_EQ(part->get_header_value("Content-Type"), "video/webm");
    }
  }

  auto head = client.Head("/media/video/1a.webm", {{"Range", "bytes=2-5"}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);  // ranges are for GET
  EXPECT_EQ(head->get_header_value("Content-Length"), "10");

  auto post = client.Post("/", "x=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");

  for (const char* refused : {"/../secret.txt", "/%2e%2e/secret.txt", "/link.txt", "/nothing", "/.env",
                              "/%2eenv", "/.git/config", "/env.txt"}) {
    auto res = client.Get(refused);
    ASSERT_TRUE(res) << refused;
    EXPECT_EQ(res->status, 404) << refused;
    EXPECT_EQ(res->body.find("secret"), std::string::npos) << refused;
  }
}

TEST_F(ServeTest, SendsCompressedCopiesAndLetsNamedFilesBeKept) {
  testing::writeFile((site / "page.0123456789ab.js").string(), "plain text");
  testing::writeFile((site / "page.0123456789ab.js.br").string(), "BR");
  testing::writeFile((site / "page.0123456789ab.js.gz").string(), "GZ");
  const SiteServer files(site);
  native::HttpServerOptions options;
  options.port = 0;
  native::HttpServer server(options, [&](const native::HttpRequest& r) { return files.answer(r); });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  httplib::Client client("127.0.0.1", port);
  client.set_decompress(false);

  const char* kept = "public, max-age=31536000, immutable";
  const struct {
    const char* path;
    const char* acceptEncoding;
    const char* range;
    int status;
    const char* coding;
    const char* body;
    const char* cacheControl;
    bool vary;
  } cases[] = {
      {"/page.0123456789ab.js", "gzip, deflate, br", "", 200, "br", "BR", kept, true},
      {"/page.0123456789ab.js", "gzip", "", 200, "gzip", "GZ", kept, true},
      {"/page.0123456789ab.js", "br;q=0, gzip;q=0.5", "", 200, "gzip", "GZ", kept, true},
      {"/page.0123456789ab.js", "*", "", 200, "br", "BR", kept, true},
      {"/page.0123456789ab.js", "br;q=0.000, *;q=0", "", 200, "", "plain text", kept, true},
      {"/page.0123456789ab.js", "identity", "", 200, "", "plain text", kept, true},
      {"/page.0123456789ab.js", "br", "bytes=0-4", 206, "", "plain", kept, true},
      {"/index.html", "br, gzip", "", 200, "", "<!doctype html>", "no-cache", false},
      {"/media/video/1a.webm", "br", "", 200, "", "0123456789", "no-cache", false},
  };
  for (const auto& c : cases) {
    httplib::Headers headers{{"Accept-Encoding", c.acceptEncoding}};
    if (*c.range) headers.emplace("Range", c.range);
    auto res = client.Get(c.path, headers);
    const std::string what = std::string(c.path) + " " + c.acceptEncoding + " " + c.range;
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, c.status) << what;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.coding) << what;
    EXPECT_EQ(res->body, c.body) << what;
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cacheControl) << what;
    EXPECT_EQ(res->get_header_value("Vary"), c.vary ? "Accept-Encoding" : "") << what;
    if (std::string(c.path) == "/page.0123456789ab.js") {
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8") << what;
    }
  }

  // A page asked for again with the tag it was given is not sent again; each coding has its own.
  auto br = client.Get("/page.0123456789ab.js", {{"Accept-Encoding", "br"}});
  auto gz = client.Get("/page.0123456789ab.js", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(br && gz);
  const std::string tag = br->get_header_value("ETag");
  EXPECT_FALSE(tag.empty());
  EXPECT_NE(tag, gz->get_header_value("ETag"));
  auto again =
      client.Get("/page.0123456789ab.js", {{"Accept-Encoding", "br"}, {"If-None-Match", "W/" + tag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
  auto otherCoding =
      client.Get("/page.0123456789ab.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}});
  ASSERT_TRUE(otherCoding);
  EXPECT_EQ(otherCoding->status, 200);
  EXPECT_EQ(otherCoding->body, "GZ");
}

}  // namespace
}  // namespace trainer::app

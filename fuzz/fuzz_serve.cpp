// `trainer serve`'s reading of a request: its target, the file it names in a small site (with
// hidden names and a link out of it), and its Range header against files of many sizes. The first
// line of the input is the Range header, the second the request target.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/SiteServer.h"
#include "native/HttpRange.h"
#include "native/HttpTarget.h"

namespace {

namespace fs = std::filesystem;
using namespace trainer;

struct Site {
  fs::path dir;
  fs::path root;

  Site() {
    // mkdtemp replaces the six trailing X characters in place, so the pattern has to be a writable
    // string and holds the real directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "trainer-fuzz-serve-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    root = dir / "site";
    fs::create_directories(root / "media");
    fs::create_directories(root / ".git");
    write(root / "index.html", "<!doctype html>");
    write(root / "media/a.webm", std::string(1000, 'v'));
    write(root / ".env", "secret");
    write(root / ".git/config", "secret");
    write(dir / "secret.txt", "secret");
    // One link leads from inside the site to a file beside it, the other from a plain name to a
    // hidden file within it. Both targets break a rule that the entry point checks on each file it
    // gets back.
    fs::create_symlink(dir / "secret.txt", root / "out.txt");
    fs::create_symlink(root / ".env", root / "env.txt");
    // Resolved last, once the directory exists. The entry point compares paths with
    // lexically_relative, which looks at their text only, so a temp directory reached through a
    // link would otherwise not match a resolved file path.
    root = fs::canonical(root);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  ~Site() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
};

// Aborts rather than asserts, so the conditions still hold the run to account when NDEBUG is
// defined.
void check(bool holds) {
  if (!holds) std::abort();
}

// Checks that the numbers and the header text agree. A part from 0 to 99 of 1000 bytes must read
// "bytes 0-99/1000". With size 0 no part can pass, as no last position lies below 0, so an empty
// file must come out as one of the other two kinds.
void checkRange(std::string_view header, std::uint64_t size) {
  const native::ByteRangeAnswer answer = native::resolveRange(header, size);
  const std::string contentRange = answer.contentRange(size);
  switch (answer.kind) {
    case native::ByteRangeAnswer::Kind::Part:
      check(answer.first <= answer.last && answer.last < size);
      check(contentRange == "bytes " + std::to_string(answer.first) + "-" + std::to_string(answer.last) +
                                "/" + std::to_string(size));
      break;
    case native::ByteRangeAnswer::Kind::Unsatisfiable:
      check(contentRange == "bytes */" + std::to_string(size));
      break;
    case native::ByteRangeAnswer::Kind::Whole:
      check(contentRange.empty());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Site site;
  const std::string_view input = fuzz::textOf(data, size);
  const std::size_t eol = input.find('\n');
  // Without a newline eol is npos, so the whole input becomes the Range header and the target is
  // empty.
  const std::string_view range = input.substr(0, eol);
  const std::string_view target = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Covers the empty file, a single byte, the length of media/a.webm, and sizes so large that
  // adding to a position could wrap around.
  for (std::uint64_t fileSize : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, kMax / 2, kMax})
    checkRange(range, fileSize);

  const auto parsed = native::parseTarget(target);
  if (!parsed) return 0;
  check(!parsed->path.empty());
  if (const auto file = app::siteFile(site.root, parsed->path)) {
    const fs::path relative = file->lexically_relative(site.root);
    // A file outside the root gives a relative path that starts with "..", and the root itself
    // gives ".", which the loop below rejects along with hidden names.
    check(!relative.empty() && *relative.begin() != "..");
    for (const fs::path& part : relative) check(!part.string().starts_with('.'));
    check(fs::is_regular_file(*file));
  }

  native::HttpRequest request;
  request.method = "GET";
  request.path = parsed->path;
  request.headers.push_back({"range", std::string(range)});
  const native::HttpResponse answer = app::SiteServer(site.root).answer(request);
  check(answer.status == 200 || answer.status == 206 || answer.status == 404 || answer.status == 416);
  if (answer.file) {
    std::error_code ec;
    const std::uint64_t fileSize = fs::file_size(answer.file->path, ec);
    // On failure file_size returns the largest value, which would let the bound hold for any
    // offset, so ec has to be checked as well.
    check(!ec && answer.file->offset + answer.file->length <= fileSize);
  }
  return 0;
}

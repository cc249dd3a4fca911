#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "ContentFixture.h"
#include "content/Commands.h"
#include "content/Content.h"
#include "content/JsonPosition.h"
#include "native/FfprobeMediaProbe.h"
#include "support/TempDir.h"

namespace trainer::testing {
namespace {

// The standard folder without the one media file it names, since `check` looks for media too.
void standardWithoutIntroVideo(const ContentDir& folder, const std::string& scene) {
  folder.standard(scene);
  std::string list = folder.read("scenes.json");
  const std::string video = R"(, "video": "video/intro.mp4")";
  list.erase(list.find(video), video.size());
  folder.write("scenes.json", list);
}

// Every character below a space, but the line feeds between issues.
bool hasRawControls(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c != '\n' && (u < 0x20 || u == 0x7f);
  });
}

// A scene file's texts reach the terminal through `check`; their control characters come out
// escaped, so a name can neither forge an issue line nor drive the terminal.
TEST(HostileContent, CheckEscapesControlCharactersOfTheFile) {
  ContentDir folder;
  standardWithoutIntroVideo(folder, R"({"objects": [{"name": "Evil\u001b[2J\ntest.json:1:1: error: forged",
                                   "chidren": []}]})");
  std::ostringstream out;
  EXPECT_EQ(content::runCheck(folder.dir, out, FfprobeMediaProbe(), probeTypes()), 2);
  EXPECT_FALSE(hasRawControls(out.str())) << out.str();
  EXPECT_NE(out.str().find("Evil\\x1b[2J\\ntest.json:1:1: error: forged: field 'chidren'"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("1 error, 0 warnings"), std::string::npos) << out.str();

  // So does `inspect`, for names and texts alike.
  ContentDir clean;
  clean.standard(R"({"objects": [{"name": "Evil\u001b[2J", "components": [
                     {"type": "TextLabel", "fields": {"text": "line\nfeed\u0007"}}]}]})");
  auto content = clean.load();
  ASSERT_TRUE(content);
  TestHost t;
  std::ostringstream shown, err;
  ASSERT_EQ(content::runInspect(t.host, *content, "Test", false, shown, err), 0) << err.str();
  EXPECT_FALSE(hasRawControls(shown.str())) << shown.str();
  EXPECT_NE(shown.str().find("Evil\\x1b[2J  shown\n    TextLabel text=\"line\\nfeed\\x07\"\n"),
            std::string::npos)
      << shown.str();
}

// The parser keeps the last of two equal keys and reports an out-of-range number without a
// place; the walk over the text finds both, and nesting too deep, with where they are.
TEST(HostileContent, StructureProblemsAreFoundWithTheirPlace) {
  struct Case {
    std::string text;
    std::size_t offset;  // npos: no problem
    std::string pointer;
    std::string message;
  };
  const auto none = std::string::npos;
  const Case cases[] = {
      {R"({"a": 1, "b": {"c": [1, 2.5e3, -0, true, null, "x"]}})", none, "", ""},
      {R"({"\u00e9": 1, "\u00e8": 2, "\ud83d\ude00": 3, "\ud83d\ude01": 4})", none, "", ""},
      {R"({"objects": [{"name": "A", "fields": {"0": 1, "0": 2}}]})", 46, "/objects/0/fields/0",
       "the key '0' appears twice in one object"},
      {R"({"a\u0062": 1, "ab": 2})", 15, "/ab", "the key 'ab' appears twice in one object"},
      {R"({"x": [{}, {"n": 1e400}]})", 17, "/x/1/n", "the number 1e400 is out of range"},
      {R"([-1E+999])", 1, "/0", "the number -1E+999 is out of range"},
      {R"([1e-400])", none, "", ""},  // only small: the parser takes it as 0
      {R"({"a": [[[[1]]]]})", 9, "/a/0/0/0", "objects and lists nest deeper than 4 levels"},
      {R"({"a": [[[1]]]})", none, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto problem = content::structureProblem(c.text, 4);
    if (c.offset == none) {
      EXPECT_FALSE(problem.has_value()) << problem->message;
      continue;
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->offset, c.offset);
    EXPECT_EQ(problem->pointer, c.pointer);
    EXPECT_EQ(problem->message, c.message);
  }
  // An index too large for any number is simply not found.
  EXPECT_EQ(content::locate(R"({"a": [1]})", "/a/99999999999999999999999").line, 0);
}

// Every issue `check` prints for a folder with `testScene`, and its exit code.
struct Checked {
  int code = 0;
  std::string out;
};
Checked checkFolder(const ContentDir& folder) {
  std::ostringstream out;
  const int code = content::runCheck(folder.dir, out, FfprobeMediaProbe(), probeTypes());
  return {code, out.str()};
}

// Inputs that once ended the program with an uncaught exception or a crash: each is one listed
// error with its place, and `check` exits with 2.
TEST(HostileContent, BrokenScenesAreListedErrorsWithTheirPlace) {
  struct Case {
    const char* what;
    std::string scene;
    std::string error;  // the start of the printed error line
  };
  std::string deep = R"({"objects": [)";
  for (int i = 0; i < 20000; ++i) deep += R"({"name": "a", "children": [)";
  for (int i = 0; i < 20000; ++i) deep += "]}";
  deep += "]}";
  std::string path;
  for (int i = 0; i < 100; ++i) path += path.empty() ? "a" : "/a";
  const Case cases[] = {
      // The parser keeps the second "fields"; the first would have sent the search for the place
      // of the field's error down a list, with an index too large for any number.
      {"duplicate key", R"({"objects": [{"name": "A", "components": [{"type": "WiredProbe",
          "fields": [], "fields": {"99999999999999999999": 1}}]}]})",
       "scenes/test.json:2:25: error: A: the key 'fields' appears twice in one object"},
      {"number overflow", R"({"objects": [{"name": "A", "components": [{"type": "WiredProbe",
          "fields": {"length": 1e400}}]}]})",
       "scenes/test.json:2:32: error: the number 1e400 is out of range"},
      {"deep nesting", deep,
       "scenes/test.json:1:2687: error: " + path + ": objects and lists nest deeper than 200 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentDir folder;
    standardWithoutIntroVideo(folder, c.scene);
    const Checked r = checkFolder(folder);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out.substr(0, c.error.size()), c.error) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find(": 1 error, 0 warnings"), std::string::npos) << r.out.substr(0, 400);
  }

  // The scene list goes through the same reading.
  ContentDir list;
  list.standard(R"({"objects": []})");
  list.write("scenes.json",
             R"({"scenes": [{"index": 0, "name": "S", "file": "scenes/start.json", "loadTime": 1e999}]})");
  std::vector<content::Issue> issues;
  EXPECT_EQ(content::Content::load(list.dir, issues, probeTypes()), nullptr);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].format(), "scenes.json:1:80: error: the number 1e999 is out of range");
}

// Content files are plain files inside the folder once their links are followed: a link out of
// it, to a FIFO (which would block) or to a device (which never ends) is a read error.
TEST(HostileContent, ContentFilesAreFilesInsideTheFolder) {
  namespace fs = std::filesystem;
  const std::string secret = R"({"objects": [{"name": "root:x:0:0"}]})";
  struct Case {
    const char* what;
    std::function<void(const ContentDir&, const std::string& outside)> make;
    std::string error;
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&](const ContentDir& f, const std::string& outside) {
         testing::writeFile(outside + "passwd", secret);
         fs::create_symlink(outside + "passwd", f.dir + "/scenes/test.json");
       },
       "it leads outside the content folder"},
      {"a linked folder outside",
       [&](const ContentDir& f, const std::string& outside) {
         fs::create_directories(outside + "scenes");
         testing::writeFile(outside + "scenes/test.json", secret);
         fs::rename(f.dir + "/scenes/start.json", outside + "scenes/start.json");
         fs::remove_all(f.dir + "/scenes");
         fs::create_directory_symlink(outside + "scenes", f.dir + "/scenes");
       },
       "it leads outside the content folder"},
      {"a link to a FIFO",
       [&](const ContentDir& f, const std::string& outside) {
         ASSERT_EQ(mkfifo((f.dir + "/scenes/pipe").c_str(), 0600), 0);
         fs::create_symlink(f.dir + "/scenes/pipe", f.dir + "/scenes/test.json");
         (void)outside;
       },
       "it is not a plain file"},
      {"a link to an endless device",
       [&](const ContentDir& f, const std::string&) {
         fs::create_symlink("/dev/zero", f.dir + "/scenes/test.json");
       },
       "it leads outside the content folder"},
      {"a folder in its place",
       [&](const ContentDir& f, const std::string&) { fs::create_directory(f.dir + "/scenes/test.json"); },
       "it is not a plain file"},
      {"a file too large",
       [&](const ContentDir& f, const std::string&) {
         testing::writeFile(
             f.dir + "/scenes/test.json",
             R"({"objects": [], "pad": ")" + std::string(content::kMaxContentFileBytes, ' ') + "\"}");
       },
       "it is larger than 8 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentDir folder;
    testing::TempDir outside;
    standardWithoutIntroVideo(folder, R"({"objects": []})");
    fs::remove(folder.dir + "/scenes/test.json");
    c.make(folder, outside.path());
    const Checked r = checkFolder(folder);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("scenes/test.json: error: cannot read the file of scene \"Test\": " + c.error),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("root:x"), std::string::npos) << r.out;
  }

  // A link that stays inside is followed.
  ContentDir folder;
  standardWithoutIntroVideo(folder, R"({"objects": [{"name": "Linked"}]})");
  fs::rename(folder.dir + "/scenes/test.json", folder.dir + "/scenes/real.json");
  fs::create_symlink("real.json", folder.dir + "/scenes/test.json");
  EXPECT_EQ(checkFolder(folder).code, 0);
}

}  // namespace
}  // namespace trainer::testing

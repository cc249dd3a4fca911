#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "native/CurlWebClient.h"
#include "native/LogSinks.h"
#include "native/NativeServices.h"
#include "native/SettingsResolver.h"
#include "native/SqlitePrefStore.h"
#include "support/FileSizeLimit.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

using testing::LogLines;
using testing::readFile;
using testing::TempDir;

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SettingsTest, FlagsBeatEnvironmentBeatsDefaults) {
  TempDir dir;
  const std::string home = dir.path() + "home";
  const std::map<std::string, std::string> env = {{"HOME", home},
                                                  {"TRAINER_DATA_DIR", dir.path() + "env-data"},
                                                  {"TRAINER_UPLOAD_URL", "https://env.example/form"},
                                                  {"TRAINER_CONTENT_DIR", "env-content"}};
  struct Case {
    const char* name;
    SettingsFlags flags;
    std::map<std::string, std::string> env;
    Settings expected;
  };
  const std::vector<Case> cases = {
      {"flags",
       {dir.path() + "flag-data/", "https://flag.example/form", "flag-content"},
       env,
       {dir.path() + "flag-data/", "https://flag.example/form", "flag-content"}},
      {"environment", {}, env, {dir.path() + "env-data/", "https://env.example/form", "env-content"}},
      {"defaults", {}, {{"HOME", home}}, {home + "/.local/share/trainer/", "", "bundled"}},
      {"empty variables count as unset",
       {},
       {{"HOME", home}, {"TRAINER_DATA_DIR", ""}, {"TRAINER_UPLOAD_URL", ""}, {"TRAINER_CONTENT_DIR", ""}},
       {home + "/.local/share/trainer/", "", "bundled"}},
      {"one flag, the rest from the environment",
       {"", "https://flag.example/form", ""},
       env,
       {dir.path() + "env-data/", "https://flag.example/form", "env-content"}},
  };
  for (const auto& c : cases) {
    const Settings s = resolveSettings(c.flags, "bundled", envOf(c.env));
    EXPECT_EQ(s.dataDir, c.expected.dataDir) << c.name;
    EXPECT_EQ(s.uploadUrl, c.expected.uploadUrl) << c.name;
    EXPECT_EQ(s.contentDir, c.expected.contentDir) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(s.dataDir)) << c.name;
  }
}

TEST(SettingsTest, DefaultDataDirFollowsTheUsersDataHome) {
  EXPECT_EQ(defaultDataDir(envOf({{"XDG_DATA_HOME", "/data/home"}, {"HOME", "/home/t"}})),
            "/data/home/trainer/");
  EXPECT_EQ(defaultDataDir(envOf({{"XDG_DATA_HOME", "/data/home/"}})), "/data/home/trainer/");
  EXPECT_EQ(defaultDataDir(envOf({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/t"}})),
            "/home/t/.local/share/trainer/");
  EXPECT_EQ(defaultDataDir(envOf({{"XDG_DATA_HOME", ""}, {"HOME", "/home/t/"}})),
            "/home/t/.local/share/trainer/");
}

TEST(LogSinksTest, FileSinkWritesWholeTimedLinesWhenFlushed) {
  TempDir dir;
  const std::string path = dir.path() + kLogFileName;
  {
    Log log;
    double now = 12.3474;
    log.setClock([&] { return now; });
    ASSERT_TRUE(addFileSink(log, path));
    log.write("Current Score: 5");
    now = 100;
    log.write("upload attempted");
    // Held until the frame's flush, then written together.
    EXPECT_EQ(readFile(path), "");
    log.flush();
    EXPECT_EQ(readFile(path), "[  12.347] Current Score: 5\n[ 100.000] upload attempted\n");
    log.write("closing");
  }
  // The log flushes once more when it goes.
  EXPECT_EQ(readFile(path), "[  12.347] Current Score: 5\n[ 100.000] upload attempted\n[ 100.000] closing\n");
  // A later run's part of the file opens with its own first line.
  {
    Log next;
    ASSERT_TRUE(addFileSink(next, path, "trainer run started"));
    next.write("hello");
  }
  EXPECT_EQ(readFile(path),
            "[  12.347] Current Score: 5\n[ 100.000] upload attempted\n[ 100.000] closing\n"
            "[   0.000] trainer run started\n[   0.000] hello\n");
  Log other;
  EXPECT_FALSE(addFileSink(other, dir.path() + "no/such/dir/trainer.log"));

  // A log file that is a symbolic link is not written through.
  const std::string elsewhere = dir.path() + "elsewhere";
  testing::writeFile(elsewhere, "keep\n");
  std::filesystem::create_symlink(elsewhere, dir.path() + "linked.log");
  EXPECT_FALSE(addFileSink(other, dir.path() + "linked.log"));
  other.write("never");
  other.flush();
  EXPECT_EQ(readFile(elsewhere), "keep\n");
}

// On a full disk the log keeps the lines that fit whole and drops the rest; the file never ends
// in half a line, whatever the next run appends.
TEST(LogFileTest, AFullDiskLeavesNoHalfLine) {
  TempDir dir;
  const std::string path = dir.path() + kLogFileName;
  testing::writeFile(path, "[   0.000] earlier run\n");
  {
    Log log;
    log.setClock([] { return 1.0; });
    ASSERT_TRUE(addFileSink(log, path));
    log.write("fits");
    log.write("does not fit");
    {
      testing::FileSizeLimit full(readFile(path).size() + 20);
      log.flush();
    }
    EXPECT_EQ(readFile(path), "[   0.000] earlier run\n[   1.000] fits\n");
    {
      testing::FileSizeLimit full(readFile(path).size() + 5);
      log.write("nothing of this");
      log.flush();
    }
    EXPECT_EQ(readFile(path), "[   0.000] earlier run\n[   1.000] fits\n");
    log.write("room again");
  }
  EXPECT_EQ(readFile(path), "[   0.000] earlier run\n[   1.000] fits\n[   1.000] room again\n");
}

TEST(NativeServicesTest, BuildsThePersistentServicesInTheDataDirectory) {
  TempDir dir;
  Log log;
  LogLines lines(log);
  Settings settings{dir.path(), "", "content"};
  Services services = makeServices(settings, log);
  auto* prefs = dynamic_cast<SqlitePrefStore*>(services.prefs.get());
  ASSERT_NE(prefs, nullptr);
  EXPECT_TRUE(prefs->persistent());
  EXPECT_EQ(prefs->path(), dir.path() + SqlitePrefStore::kFileName);
  EXPECT_EQ(services.files->dataPath(), dir.path());
  ASSERT_NE(dynamic_cast<CurlWebClient*>(services.web.get()), nullptr);

  auto request = services.web->postForm(settings.uploadUrl, "entry.1=x");
  EXPECT_TRUE(request->isDone());
  EXPECT_FALSE(request->succeeded());
  EXPECT_EQ(lines.lines(), std::vector<std::string>{"no upload endpoint set"});
}

}  // namespace
}  // namespace trainer

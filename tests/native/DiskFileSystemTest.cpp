#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native/DiskFileSystem.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(DiskFileSystemTest, DataPathIsCreatedAndEndsWithSeparator) {
  TempDir dir;
  const std::string nested = dir.path() + "a/b";
  DiskFileSystem files(nested);
  EXPECT_EQ(files.dataPath(), nested + "/");
  EXPECT_TRUE(std::filesystem::is_directory(nested));
}

TEST(DiskFileSystemTest, AppendAddsToTheEndAndIsOnDiskAtOnce) {
  TempDir dir;
  DiskFileSystem files(dir.path());
  const std::string path = files.dataPath() + "Saved_Information_TamwickModule.csv";
  EXPECT_FALSE(files.exists(path));
  ASSERT_TRUE(files.appendText(path, "AB,45\n"));
  EXPECT_TRUE(files.exists(path));
  EXPECT_EQ(readFile(path), "AB,45\n");
  ASSERT_TRUE(files.appendText(path, "CDÉ,100\n"));
  EXPECT_EQ(readFile(path), "AB,45\nCDÉ,100\n");
  EXPECT_FALSE(files.appendText(dir.path() + "no/such/dir/file.csv", "x"));
}

TEST(DiskFileSystemTest, ReadLinesEndsLinesAtLfCrOrCrLf) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
  };
  TempDir dir;
  DiskFileSystem files(dir.path());
  const std::string path = files.dataPath() + "lines.csv";
  for (const auto& c : cases) {
    writeFile(path, c.text);
    auto lines = files.readLines(path);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines) << ::testing::PrintToString(std::string(c.text));
  }
  EXPECT_FALSE(files.readLines(dir.path() + "missing.csv").has_value());
}

TEST(DiskFileSystemTest, WriteTextReplacesTheWholeFile) {
  TempDir dir;
  DiskFileSystem files(dir.path());
  const std::string path = files.dataPath() + "table.csv";
  ASSERT_TRUE(files.writeText(path, "a long first version\nwith two lines\n"));
  ASSERT_TRUE(files.writeText(path, "short\n"));
  EXPECT_EQ(readFile(path), "short\n");
  EXPECT_FALSE(files.exists(path + ".tmp"));

  // A write that cannot be put in place leaves nothing half-made behind.
  const std::string blocked = files.dataPath() + "Upload_Outbox.txt";
  std::filesystem::create_directories(blocked + "/taken");
  EXPECT_FALSE(files.writeText(blocked, "form\n"));
  EXPECT_FALSE(std::filesystem::exists(blocked + ".tmp"));
}

TEST(DiskFileSystemTest, DeleteRemovesAndAMissingFileIsFine) {
  TempDir dir;
  DiskFileSystem files(dir.path());
  const std::string path = files.dataPath() + "gone.csv";
  files.deleteFile(path);
  ASSERT_TRUE(files.appendText(path, "x"));
  files.deleteFile(path);
  EXPECT_FALSE(files.exists(path));
  files.deleteFile(path);
  EXPECT_FALSE(files.exists(path));
}

}  // namespace
}  // namespace trainer

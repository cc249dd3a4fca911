#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "native/DiskFileSystem.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

using testing::FileSizeLimit;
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

// A failed append leaves the file as it was: a first one leaves no empty file behind (later runs
// would take it for a file with its header), a later one no half row.
TEST(DiskFileSystemTest, AFailedAppendLeavesTheFileAsItWas) {
  TempDir dir;
  DiskFileSystem files(dir.path());
  const std::string path = files.dataPath() + "Saved_Information_TamwickModule.csv";
  {
    FileSizeLimit full(0);
    EXPECT_FALSE(files.appendText(path, "Initials,Score\nAB,45\n"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE(files.appendText(path, "Initials,Score\nAB,45\n"));
  {
    FileSizeLimit almostFull(readFile(path).size() + 3);
    EXPECT_FALSE(files.appendText(path, "CD,100\n"));
  }
  EXPECT_EQ(readFile(path), "Initials,Score\nAB,45\n");
}

// Symbolic links in the data directory point nowhere the program writes or reads: a data file
// that is a link is refused, and a temporary file is never one a link stands in for.
TEST(DiskFileSystemTest, SymbolicLinksAreNeitherFollowedNorReplaced) {
  TempDir dir;
  TempDir outside;
  DiskFileSystem files(dir.path());
  const std::string target = outside.path() + "precious";
  writeFile(target, "keep\n");
  const std::string results = files.dataPath() + "Saved_Information_TamwickModule.csv";
  const std::string outbox = files.dataPath() + "Upload_Outbox.txt";
  std::filesystem::create_symlink(target, results);
  std::filesystem::create_symlink(target, outbox + ".tmp");

  EXPECT_FALSE(files.exists(results));
  EXPECT_FALSE(files.appendText(results, "AB,45\n"));
  EXPECT_FALSE(files.readText(results).has_value());
  EXPECT_FALSE(files.readLines(results).has_value());
  EXPECT_FALSE(files.writeText(results, "AB,45\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(results));

  ASSERT_TRUE(files.writeText(outbox, "form\n"));
  EXPECT_EQ(readFile(outbox), "form\n");
  EXPECT_FALSE(std::filesystem::is_symlink(outbox));
  EXPECT_EQ(readFile(target), "keep\n");

  // Nor does a FIFO in a data file's place block a read or a write.
  const std::string fifo = files.dataPath() + "fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(files.readText(fifo).has_value());
  EXPECT_FALSE(files.appendText(fifo, "x"));
}

}  // namespace
}  // namespace trainer

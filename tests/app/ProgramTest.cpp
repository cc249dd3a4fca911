// The built program, run as a user runs it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "native/SqlitePrefStore.h"

namespace {

namespace fs = std::filesystem;
using trainer::apptest::readFile;
using trainer::apptest::Result;

class Program : public trainer::apptest::ProgramRun {
 protected:
  // With no input given, the program reads /dev/null and cannot sit waiting for a terminal.
  Result run(const std::string& args) { return program(args); }
};

TEST_F(Program, BadUsageIsExitCodeTwo) {
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  const fs::path typo = write("typo.trainee", "# route\nwait 1\nclik Canvas/Go\nwait soon\n");
  struct Case {
    std::string args;
    std::string err;  // a part of standard error
  };
  // Paths stand in single quotes because the arguments pass through a shell. The last case needs
  // TRAINER_SOURCE_DIR to be a string literal, since the compiler joins it with its neighbours,
  // and needs the bundled content to have no scene named or numbered 11.
  const Case cases[] = {
      {"", "A subcommand is required"},
      {"frobnicate", "A subcommand is required"},
      {"run --fps 0", "--fps"},
      {"run --max-seconds -3", "--max-seconds"},
      // Each of these once ran without end.
      {"run --fps nan", "--fps"},
      {"run --fps 1e308", "--fps"},
      {"run --max-seconds nan", "--max-seconds"},
      {"run --time-scale 1e-300", "--time-scale"},
      {"demo --time-scale inf", "--time-scale"},
      {"run --click-timeout -inf", "--click-timeout"},
      {"run --upload-wait nan", "--upload-wait"},
      {"demo --upload-wait -1", "--upload-wait"},
      {"demo --upload-wait 1e300", "--upload-wait"},
      {"run --script '" + (dir_ / "missing.trainee").string() + "'", "missing.trainee"},
      {"run --script '" + typo.string() + "' --content '" + empty.string() + "'",
       "typo.trainee:3: unknown command"},
      {"run --script '" + typo.string() + "'", "typo.trainee:4: \"soon\" is not a number of seconds"},
      {"run --content '" + (dir_ / "nowhere").string() + "'", "cannot be run"},
      {"demo --content '" + empty.string() + "'",
       "no demo trainee script at " + (empty / "demo.trainee").string()},
      {"prefs --data-dir '" + empty.string() + "'", "A subcommand is required"},
      {"inspect", "--scene"},
      {"run --scene Nope --data-dir '" + (dir_ / "data").string() + "'",
       "no scene named or numbered \"Nope\" in the scene list; its scenes: 0 \"0. Start\", 1 \"1. "
       "Initials\", "},
      {"inspect --scene 11",
       "no scene named or numbered \"11\" in " TRAINER_SOURCE_DIR "/content; its scenes: 0 "},
  };
  for (const auto& c : cases) {
    // A failed EXPECT does not stop the loop, so the trace is what tells which arguments a failure
    // belongs to.
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    // Many different mistakes share code 2, so the text is what proves that the intended one was
    // found.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(Program, HelpListsTheSubcommands) {
  const Result r = run("--help");
  EXPECT_EQ(r.code, 0);
  for (const char* sub : {"demo", "run", "prefs", "check", "inspect"})
    EXPECT_NE(r.out.find(sub), std::string::npos) << sub;
}

// Two scenes wired from files: initials typed on keys, submitted, and the next scene loaded.
const char* kScenes = R"({"scenes": [{"index": 0, "name": "Initials", "file": "initials.json"},
                                     {"index": 1, "name": "Done", "file": "done.json"}],
                          "clips": []})";

// Builds the JSON of one letter key. key("A") gives an object A whose `button` field is the path
// Canvas/Keys/A, that is, the object itself, so the result has to be placed under Canvas/Keys. The
// name goes in unescaped and must hold nothing that JSON would need escaped.
std::string key(const char* name) {
  return std::string(R"({"name": ")") + name + R"(", "components": [{"type": "Button"},
      {"type": "KeyboardScript", "fields": {"Initials": "Canvas/Display", "button": "Canvas/Keys/)" +
         name + R"("}}],
      "children": [{"name": "Label", "components": [{"type": "TextLabel", "fields": {"text": ")" +
         name + R"("}}]}]})";
}

// The field values are paths into this same tree, so renaming or moving an object means changing
// them and the `click Canvas/Submit` lines of the scripts as well. Sphere is a root object, hence
// its path without Canvas. `sceneToLoad` 1 is the index of Done in kScenes.
std::string initialsScene() {
  return R"({"objects": [
    {"name": "Canvas", "components": [{"type": "UiCanvas"}], "children": [
      {"name": "Display", "components": [{"type": "TextLabel"}]},
      {"name": "Status", "components": [{"type": "TextLabel"}]},
      {"name": "Keys", "components": [{"type": "PanelGroup"}], "children": [)" +
         key("A") + "," + key("B") + "," + key("C") + R"(]},
      {"name": "Submit", "components": [{"type": "Button"},
        {"type": "SubmitButton", "fields": {"Initials": "Canvas/Display", "Loading": "Canvas/Status",
          "button": "Canvas/Submit", "loadingButton": null, "Keys": "Canvas/Keys", "sceneToLoad": 1,
          "whiteSphere": "Sphere"}}]}
    ]},
    {"name": "Sphere"}
  ]})";
}

// The steps share one data folder and depend on their order: the stored initials go from ABC to
// CAB, back to ABC with the demo, and are then wiped.
TEST_F(Program, RunsScriptedContentAndReadsTheStoreBack) {
  const fs::path content = dir_ / "content";
  fs::create_directories(content);
  const fs::path data = dir_ / "data";
  std::ofstream(content / "scenes.json") << kScenes;
  std::ofstream(content / "initials.json") << initialsScene();
  std::ofstream(content / "done.json") << R"({"objects": [{"name": "End"}]})";
  const std::string where = " --content '" + content.string() + "' --data-dir '" + data.string() + "'";

  const fs::path route =
      write("route.trainee", "type ABC\nclick Canvas/Submit\nscene Done\nexpect-pref TamwickInitials ABC\n");
  // An ASSERT, because the steps after it read what this run stored.
  Result r = run("run --script '" + route.string() + "'" + where);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The first command runs at time zero, so its whole stamp can be matched. The later lines are
  // matched from the closing bracket on, which leaves their times open.
  EXPECT_NE(r.out.find("[   0.000] > type ABC\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] Tamwick Initials ABC\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] > scene Done\n"), std::string::npos) << r.out;

  // This is a new process, so the value must have reached the disk. `get` prints the bare value,
  // while `dump` below prints key and value in quotes.
  r = run("prefs get TamwickInitials --data-dir '" + data.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ABC\n");
  // Here --data-dir stands before the action and above it stood after; both orders have to work.
  r = run("prefs --data-dir '" + data.string() + "' dump");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"TamwickInitials\": \"ABC\"\n"), std::string::npos) << r.out;

  // A failed expectation names its line; the store keeps what the run wrote.
  const fs::path wrong =
      write("wrong.trainee", "type CAB\nclick Canvas/Submit\nscene Done\nexpect-pref TamwickInitials ABC\n");
  r = run("run --script '" + wrong.string() + "'" + where);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("wrong.trainee:4: expect-pref TamwickInitials ABC: the key holds the string \"CAB\""),
            std::string::npos)
      << r.err;
  r = run("prefs get TamwickInitials --data-dir '" + data.string() + "'");
  EXPECT_EQ(r.out, "CAB\n");

  // The demo is the same run with the content's own trainee, then a summary.
  std::ofstream(content / "demo.trainee") << "type ABC\nclick Canvas/Submit\nscene Done\n";
  r = run("demo" + where);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  initials: ABC\n"), std::string::npos) << r.out;
  // This content stops at Done without a results file, yet the summary still names the path where
  // one would be.
  EXPECT_NE(
      r.out.find("  results:  " + (data / "Saved_Information_TamwickModule.csv").string() + " (not written)"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  upload:   not attempted"), std::string::npos) << r.out;

  r = run("check --content '" + content.string() + "'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = run("inspect --scene 0 --content '" + content.string() + "'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Canvas/Submit"), std::string::npos) << r.out;

  r = run("prefs --data-dir '" + data.string() + "' wipe");
  EXPECT_EQ(r.code, 0) << r.err;
  r = run("prefs --data-dir '" + data.string() + "' get TamwickInitials");
  // A key that is not set gives code 1 with the reason on standard error, so a caller can tell it
  // from an empty value.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\"TamwickInitials\" is not set"), std::string::npos) << r.err;
}

// A small content folder with its own demo trainee, as the runs below use it.
fs::path demoContent(const fs::path& dir) {
  const fs::path content = dir / "content";
  fs::create_directories(content);
  std::ofstream(content / "scenes.json") << kScenes;
  std::ofstream(content / "initials.json") << initialsScene();
  std::ofstream(content / "done.json") << R"({"objects": [{"name": "End"}]})";
  // `demo` looks for its script under this name in the content folder.
  std::ofstream(content / "demo.trainee") << "type ABC\nclick Canvas/Submit\nscene Done\n";
  return content;
}

// Another program holds the store's write lock through the whole run: the run says once that
// nothing is kept, its summary and exit status say so too, and the file keeps what it held.
TEST_F(Program, ARunOnAStoreThatTakesNoWritesSaysThatNothingWasKept) {
  const fs::path content = demoContent(dir_);
  const fs::path data = dir_ / "data";
  const std::string where = " --content '" + content.string() + "' --data-dir '" + data.string() + "'";
  // This first run creates the store and the TamwickInitials row, without which the UPDATE below
  // would have nothing to change.
  ASSERT_EQ(run("demo" + where).code, 0);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data / "prefs.sqlite3").c_str(), &other), SQLITE_OK);
  // The UPDATE stands before BEGIN, so it commits by itself and OLD is on disk. BEGIN IMMEDIATE
  // then takes the write lock at once, without waiting for a first write.
  ASSERT_EQ(
      sqlite3_exec(other, "UPDATE prefs SET value = 'OLD' WHERE key = 'TamwickInitials'; BEGIN IMMEDIATE",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  const Result r = run("demo" + where);
  // The open transaction wrote nothing, so rolling it back only releases the lock and leaves OLD
  // in place.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("cannot be written (database is locked); values are kept in memory only"),
            std::string::npos)
      << r.out;
  // ABC comes from the values held in memory; the file still has OLD, as the last check shows.
  EXPECT_NE(r.out.find("  initials: ABC\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  store:    nothing of this run was kept: the preference store " +
                       (data / "prefs.sqlite3").string() + " cannot be written (database is locked)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("trainer: nothing of this run was kept"), std::string::npos) << r.err;
  EXPECT_EQ(run("prefs get TamwickInitials --data-dir '" + data.string() + "'").out, "OLD\n");
}

// Stored values reach the terminal escaped, and one that is not UTF-8 does not end the dump.
TEST_F(Program, StoredControlCharactersAreShownEscaped) {
  // The store object in the braces below makes the folder and the `prefs` table that the INSERTs
  // need, and is destroyed before the second connection opens.
  const fs::path data = dir_ / "data";
  { trainer::SqlitePrefStore made(data.string() + "/"); }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "prefs.sqlite3").c_str(), &db), SQLITE_OK);
  // char(27) is the escape character and char(10) a newline. In x'41ff42' the middle byte FF
  // cannot occur in UTF-8, and the CAST keeps it as it is.
  ASSERT_EQ(sqlite3_exec(
                db,
                "INSERT INTO prefs VALUES ('TamwickInitials', 'A' || char(27) || '[2J' || char(10) || 'B');"
                "INSERT INTO prefs VALUES ('Broken', CAST(x'41ff42' AS TEXT))",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  Result r = run("prefs get TamwickInitials --data-dir '" + data.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "A\\x1b[2J\\nB\n");
  r = run("prefs dump --data-dir '" + data.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"TamwickInitials\": \"A\\u001b[2J\\nB\"\n"), std::string::npos) << r.out;
  // The bytes EF BF BD are U+FFFD, put in place of the bad byte. The literal is split before B
  // because B is a hex digit and would be read as part of \xbd.
  EXPECT_NE(r.out.find("\"Broken\": \"A\xef\xbf\xbd"
                       "B\"\n"),
            std::string::npos)
      << r.out;
}

// Reading the store of a folder that holds none (a mistyped path) says so and makes nothing.
TEST_F(Program, PrefsOnAFolderWithoutAStoreSaySoAndCreateNothing) {
  const fs::path data = dir_ / "no-such-data";
  const std::string where = " --data-dir '" + data.string() + "'";
  // The slash after the folder belongs to the expected text: the program shows the data folder
  // with one at its end.
  const std::string note = "no store in " + data.string() + "/ (prefs.sqlite3 is missing)";
  for (const char* action : {"dump", "get TamwickScore"}) {
    const Result r = run(std::string("prefs ") + action + where);
    EXPECT_EQ(r.code, 1) << action;
    EXPECT_EQ(r.out, "") << action;
    EXPECT_NE(r.err.find(note), std::string::npos) << action << ": " << r.err;
  }
  // Wiping where there is no store counts as success, so the same note comes on standard output
  // with code 0, where the reading actions put it on standard error with code 1.
  const Result r = run("prefs wipe" + where);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
  // Checked after all three runs, so it fails if one of them made the folder.
  EXPECT_FALSE(fs::exists(data));
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "content/BundledTypes.h"
#include "platform/FileSystem.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"
#include "records/CSVScoreSaverInterview.h"
#include "records/CSVScoreSaverItemSelection.h"
#include "records/CSV_Reader_Interview.h"
#include "records/CSV_Reader_PointAndClick.h"
#include "records/Keys.h"
#include "records/RecordsTestSupport.h"
#include "records/ResultsFile.h"

namespace trainer {
namespace {

using testing::DiskHost;
using testing::readFile;
using testing::writeFile;

const std::string kTamwick = "Saved_Information_TamwickModule.csv";
const std::string kInterview = "Saved_Information_InterviewModule.csv";

void saveTamwick(DiskHost& d, const std::string& initials, int score) {
  d.t.host.prefs().setString(keys::TamwickInitials, initials);
  d.t.host.prefs().setInt(keys::TamwickScore, score);
  d.t.scene([](Host& h) { h.createObject("Saver").addComponent<CSVScoreSaverItemSelection>(); });
  d.t.frame();
}

void saveInterview(DiskHost& d, int score) {
  d.t.host.prefs().setInt(keys::InterviewScore, score);
  d.t.scene([](Host& h) { h.createObject("Saver").addComponent<CSVScoreSaverInterview>(); });
  d.t.frame();
}

struct Board {
  std::string names;
  std::string scores;
};

// Builds a board scene whose labels start with the scene's own texts, and returns what each
// label appended to them.
template <class Reader>
Board showBoard(DiskHost& d, Reader** out = nullptr) {
  d.t.scene([&](Host& h) {
    auto& names = h.createObject("Names").addComponent<TextLabel>();
    auto& scores = h.createObject("Scores").addComponent<TextLabel>();
    names.text = "N|";
    scores.text = "S|";
    auto& reader = h.createObject("Board").addComponent<Reader>();
    reader.initialsText = &names;
    reader.scoreText = &scores;
    if (out) *out = &reader;
  });
  d.t.frame();
  Board b{d.t.get<TextLabel>("Names").text, d.t.get<TextLabel>("Scores").text};
  EXPECT_EQ(b.names.substr(0, 2), "N|");
  EXPECT_EQ(b.scores.substr(0, 2), "S|");
  return {b.names.substr(2), b.scores.substr(2)};
}

TEST(ResultsSaver, FirstRunWritesHeaderAndLaterRunsAppendOneRow) {
  DiskHost d;
  saveTamwick(d, "AB", 40);
  EXPECT_EQ(readFile(d.file(kTamwick)), "Initials,Score\nAB,40\n");
  EXPECT_TRUE(d.t.logged("Missin' the save file boss, gonna make it then do the stuff."));
  d.t.clearLog();
  saveTamwick(d, "CD", -5);
  EXPECT_EQ(readFile(d.file(kTamwick)), "Initials,Score\nAB,40\nCD,-5\n");
  EXPECT_TRUE(d.t.logged("Save file's there boss, proceeding to do the stuff."));
  EXPECT_FALSE(d.t.logged("Missin' the save file boss, gonna make it then do the stuff."));

  // The interview saver reads its own keys; its initials key is written by nothing.
  saveInterview(d, 3);
  EXPECT_EQ(readFile(d.file(kInterview)), "Initials,Score\n,3\n");
}

TEST(ResultsSaver, ExistingEmptyFileGetsNoHeader) {
  DiskHost d;
  writeFile(d.file(kTamwick), "");
  saveTamwick(d, "AB", 40);
  EXPECT_EQ(readFile(d.file(kTamwick)), "AB,40\n");
}

// A file system that takes no appends, as a full disk does.
class RefusingFiles : public MemoryFileSystem {
 public:
  bool appendText(const std::string&, const std::string&) override { return false; }
};

TEST(ResultsSaver, FailedAppendIsLogged) {
  Services services;
  services.files = std::make_unique<RefusingFiles>();
  testing::TestHost t(72.0, std::move(services));
  t.host.prefs().setString(keys::TamwickInitials, "AB");
  t.scene([](Host& h) { h.createObject("Saver").addComponent<CSVScoreSaverItemSelection>(); });
  t.frame();
  EXPECT_EQ(t.logLines(), (std::vector<std::string>{
                              "Missin' the save file boss, gonna make it then do the stuff.",
                              "Could not write memory/" + kTamwick + "; this run's row is not kept"}));
}

TEST(ResultsSaver, PathIsDataPathTextFollowedByName) {
  DiskHost d;
  CSV_Reader_PointAndClick* reader = nullptr;
  showBoard<CSV_Reader_PointAndClick>(d, &reader);
  EXPECT_EQ(reader->getPath(), d.dir.path() + kTamwick);
}

TEST(ResultsBoard, KeepsEachPlayersBestInFirstPlaceAndTellsCaseApart) {
  DiskHost d;
  for (auto [initials, score] :
       std::vector<std::pair<std::string, int>>{{"AB", 40}, {"CD", 70}, {"AB", 70}, {"ab", 10}, {"AB", 55}})
    saveTamwick(d, initials, score);
  // The interview board's tie order shows where AB stands: at its first line, above CD.
  writeFile(d.file(kInterview), readFile(d.file(kTamwick)));
  Board interview = showBoard<CSV_Reader_Interview>(d);
  EXPECT_EQ(interview.names, "Name:\nAB\nCD\nab\n");
  EXPECT_EQ(interview.scores, "Score:\n70/3\n70/3\n10/3\n");

  Board restaurant = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(restaurant.names, "Name:\nCD\nAB\nab\n");
  EXPECT_EQ(restaurant.scores, "Score:\n70/100\n70/100\n10/100\n");
}

TEST(ResultsBoard, ShowsTenBest) {
  DiskHost d;
  std::string file = "Initials,Score\n";
  for (int i = 0; i < 12; ++i) file += "P" + std::to_string(i) + "," + std::to_string(i * 10) + "\n";
  writeFile(d.file(kTamwick), file);
  Board b = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(b.names, "Name:\nP11\nP10\nP9\nP8\nP7\nP6\nP5\nP4\nP3\nP2\n");
  EXPECT_EQ(b.scores,
            "Score:\n110/100\n100/100\n90/100\n80/100\n70/100\n60/100\n50/100\n40/100\n30/100\n20/100\n");
}

TEST(ResultsBoard, TieOrdersOfTheTwoBoards) {
  DiskHost d;
  writeFile(d.file(kInterview), "Initials,Score\nA,2\nC,1\nB,2\n");
  writeFile(d.file(kTamwick), "Initials,Score\nA,60\nC,1\nB,60\n");
  EXPECT_EQ(showBoard<CSV_Reader_Interview>(d).names, "Name:\nA\nB\nC\n");
  EXPECT_EQ(showBoard<CSV_Reader_PointAndClick>(d).names, "Name:\nB\nA\nC\n");
}

TEST(ResultsBoard, HeaderOnlyEmptyInitialsAndMissingFile) {
  DiskHost d;
  Board missing = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(missing.names, "");
  EXPECT_EQ(missing.scores, "");

  writeFile(d.file(kTamwick), "Initials,Score\r\n");
  Board header = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(header.names, "Name:\n");
  EXPECT_EQ(header.scores, "Score:\n");

  writeFile(d.file(kInterview), "Initials,Score\n,2\n");
  Board empty = showBoard<CSV_Reader_Interview>(d);
  EXPECT_EQ(empty.names, "Name:\n\n");
  EXPECT_EQ(empty.scores, "Score:\n2/3\n");
}

TEST(ResultsBoard, ClearListEmptiesTheNextBoardUntilANewRunRecreatesTheFile) {
  DiskHost d;
  saveTamwick(d, "AB", 40);
  CSV_Reader_PointAndClick* reader = nullptr;
  Board before = showBoard<CSV_Reader_PointAndClick>(d, &reader);
  reader->ClearList();
  reader->ClearList();  // a missing file is no error
  EXPECT_FALSE(std::filesystem::exists(d.file(kTamwick)));
  EXPECT_EQ(d.t.get<TextLabel>("Names").text, "N|" + before.names);  // the board keeps showing

  EXPECT_EQ(showBoard<CSV_Reader_PointAndClick>(d).names, "");
  d.t.clearLog();
  saveTamwick(d, "CD", 5);
  EXPECT_TRUE(d.t.logged("Missin' the save file boss, gonna make it then do the stuff."));
  EXPECT_EQ(readFile(d.file(kTamwick)), "Initials,Score\nCD,5\n");
  EXPECT_EQ(showBoard<CSV_Reader_PointAndClick>(d).names, "Name:\nCD\n");
}

// Thousands of players, each line read twice, and a board read a second time through its bound
// method: the table of best scores stays consistent after growing and after being reversed.
TEST(ResultsBoard, ManyPlayersAndASecondReading) {
  DiskHost d;
  std::string file = "Initials,Score\n";
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 3000; ++i)
      file += "P" + std::to_string(i) + "," + std::to_string(i % 50 - round) + "\n";
  writeFile(d.file(kTamwick), file);
  CSV_Reader_PointAndClick* reader = nullptr;
  Board first = showBoard<CSV_Reader_PointAndClick>(d, &reader);
  std::string latestFirst = "Name:\n";
  std::string earliestFirst;
  for (int k = 0; k < 10; ++k) {
    latestFirst += "P" + std::to_string(2999 - 50 * k) + "\n";
    earliestFirst += "P" + std::to_string(49 + 50 * k) + "\n";
  }
  EXPECT_EQ(first.names, latestFirst);
  reader->ReadString();  // reversed once more: back to the order of first appearance
  EXPECT_EQ(d.t.get<TextLabel>("Names").text, "N|" + latestFirst + "Name:\n" + earliestFirst);
}

// A slot packs the key length with the entry position; a table of 2^24 players or more once ran
// the position into the length and wrote out of bounds. Checked on the packing itself, since a
// table that size takes gigabytes.
TEST(ResultsBoard, SlotTagKeepsEveryPositionApartFromTheLength) {
  using Tag = results::BestScores::Tag;
  const std::size_t positions[] = {0,
                                   1,
                                   (std::size_t{1} << 24) - 1,
                                   std::size_t{1} << 24,
                                   (std::size_t{1} << 24) + 1,
                                   std::size_t{1} << 32,
                                   (std::size_t{1} << 56) - 2};
  const std::pair<std::size_t, std::size_t> lengths[] = {{0, 0}, {3, 3}, {8, 8}, {255, 255}, {100000, 255}};
  for (std::size_t position : positions)
    for (auto [length, kept] : lengths) {
      const std::uint64_t tag = Tag::of(length, position);
      EXPECT_NE(tag, 0u);
      EXPECT_EQ(Tag::position(tag), position) << position << " " << length;
      EXPECT_EQ(Tag::length(tag), kept) << position << " " << length;
    }
}

TEST(ResultsBoard, BoundMethodsAreRegistered) {
  const TypeInfo* board = content::bundledTypes().find("CSV_Reader_PointAndClick");
  ASSERT_NE(board, nullptr);
  EXPECT_NE(board->method("ClearList"), nullptr);
  EXPECT_NE(board->field("scoreText"), nullptr);
  EXPECT_NE(board->field("initialsText"), nullptr);
  for (const char* name : {"CSVScoreSaverInterview", "CSVScoreSaverItemSelection", "CSV_Reader_Interview"})
    EXPECT_NE(content::bundledTypes().find(name), nullptr) << name;
}

// Initials with a comma, a quote or a line break are written quoted and read back whole; other
// rows stay exactly as they always were. On the board a line break is a space, so the names below
// it stay beside their scores.
TEST(ResultsMend, AwkwardInitialsAreQuotedAndReadBack) {
  DiskHost d;
  saveTamwick(d, "AB", 40);
  saveTamwick(d, "A,B", 90);
  saveTamwick(d, "say \"hi\"", 80);
  saveTamwick(d, "two\nlines", 70);
  saveTamwick(d, "cr\r\nlf", 60);
  saveTamwick(d, "CD", 50);
  EXPECT_EQ(readFile(d.file(kTamwick)),
            "Initials,Score\nAB,40\n\"A,B\",90\n\"say "
            "\"\"hi\"\"\",80\n\"two\nlines\",70\n\"cr\r\nlf\",60\nCD,50\n");
  d.t.clearLog();
  Board b = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(b.names, "Name:\nA,B\nsay \"hi\"\ntwo lines\ncr lf\nCD\nAB\n");
  EXPECT_EQ(b.scores, "Score:\n90/100\n80/100\n70/100\n60/100\n50/100\n40/100\n");
  EXPECT_TRUE(d.t.logLines().empty());
}

// Initials a spreadsheet would run as a formula are written as text (a quote mark in front) and
// read back as they were typed; so are initials that merely look guarded already.
TEST(ResultsMend, FormulaInitialsAreWrittenAsTextAndReadBackTheSame) {
  const std::pair<std::string, std::string> cases[] = {
      {"=CMD()", "'=CMD()"}, {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},     {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTAB", "'\tTAB"},   {"\rCR", "\"'\rCR\""},
      {"'=x", "''=x"},       {"''@y", "'''@y"},
      {"'plain", "'plain"},  {"'", "'"},
      {"A=B", "A=B"},        {"=a,b", "\"'=a,b\""},
  };
  DiskHost d;
  std::string expectedFile = "Initials,Score\n";
  int score = 100;
  for (const auto& [initials, written] : cases) {
    saveTamwick(d, initials, score);
    expectedFile += written + "," + std::to_string(score--) + "\n";
  }
  EXPECT_EQ(readFile(d.file(kTamwick)), expectedFile);
  // The ten best, highest first: the first ten cases as they were typed, line breaks as spaces.
  std::string names = "Name:\n";
  for (const auto& [initials, written] : std::span(cases).first(10)) {
    results::appendOnOneLine(names, initials);
    names += "\n";
  }
  EXPECT_EQ(showBoard<CSV_Reader_PointAndClick>(d).names, names);
}

// A bad line costs only itself, and the log names it by its line number in the file.
TEST(ResultsMend, MalformedLinesAreSkippedAndNamed) {
  DiskHost d;
  writeFile(d.file(kTamwick),
            "Initials,Score\n"
            "AB,40\n"
            "lonely\n"              // 3: one field
            "CD,lots\n"             // 4: not an integer
            "\"multi\nline\",30\n"  // 5-6: a good quoted record over two lines
            "\n"                    // 7: empty
            "EF, +25 ,extra\n"      // 8: blanks and a sign are fine, extra fields ignored
            "GH,99999999999\n"      // 9: beyond 32 bits
            "\"torn,5\n"            // 10: a quote never closed
            "IJ,20\n"               // 11
            "KL,1");                // 12: last line without its line feed is still whole
  Board b = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(b.names, "Name:\nAB\nmulti line\nEF\nIJ\nKL\n");
  EXPECT_EQ(b.scores, "Score:\n40/100\n30/100\n25/100\n20/100\n1/100\n");
  std::vector<std::string> expected;
  for (int line : {3, 4, 7, 9, 10})
    expected.push_back("Skipped malformed line " + std::to_string(line) + " of " + kTamwick);
  EXPECT_EQ(d.t.logLines(), expected);
}

// Millions of damaged lines must not flood the log: the first few are named, then one count.
TEST(ResultsMend, OnlyTheFirstDamagedLinesAreNamed) {
  DiskHost d;
  std::string file = "Initials,Score\nAB,40\n";
  for (int i = 0; i < 1000; ++i) file += "damaged\n";
  writeFile(d.file(kTamwick), file + "CD,30\n");
  Board b = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(b.names, "Name:\nAB\nCD\n");
  std::vector<std::string> expected;
  for (int line : {3, 4, 5, 6, 7})
    expected.push_back("Skipped malformed line " + std::to_string(line) + " of " + kTamwick);
  expected.push_back("Skipped 995 more malformed lines of " + kTamwick);
  EXPECT_EQ(d.t.logLines(), expected);
}

TEST(ResultsMend, TornLastLineIsSkipped) {
  for (const std::string torn : {"MN", "MN,", "MN,4x", "\"M,N"}) {
    DiskHost d;
    writeFile(d.file(kTamwick), "Initials,Score\nAB,40\n" + torn);
    Board b = showBoard<CSV_Reader_PointAndClick>(d);
    EXPECT_EQ(b.names, "Name:\nAB\n") << torn;
    EXPECT_TRUE(d.t.logged("Skipped malformed line 3 of " + kTamwick)) << torn;
  }
}

// A run saved after a last line left without its line feed starts a line of its own: the torn
// line is skipped alone (or read, when it was whole) and the new row reaches the board.
TEST(ResultsMend, ARunSavedAfterATornLastLineKeepsItsOwnLine) {
  struct Case {
    const char* last;  // the file's last line, as it was left
    const char* names;
    bool skipped;  // the torn line (line 3) is skipped
  };
  for (const Case& c : {Case{"MN", "Name:\nCD\nAB\n", true}, Case{"MN,4x", "Name:\nCD\nAB\n", true},
                        Case{"\"M,N", "Name:\nCD\nAB\n", true}, Case{"KL,60", "Name:\nKL\nCD\nAB\n", false},
                        Case{"KL,60\r", "Name:\nKL\nCD\nAB\n", false}}) {
    SCOPED_TRACE(c.last);
    DiskHost d;
    const std::string before = std::string("Initials,Score\nAB,40\n") + c.last;
    writeFile(d.file(kTamwick), before);
    saveTamwick(d, "CD", 50);
    const bool ended = before.back() == '\r';
    EXPECT_EQ(readFile(d.file(kTamwick)), before + (ended ? "" : "\n") + "CD,50\n");
    d.t.clearLog();
    Board b = showBoard<CSV_Reader_PointAndClick>(d);
    EXPECT_EQ(b.names, c.names);
    const std::vector<std::string> skipped{"Skipped malformed line 3 of " + kTamwick};
    EXPECT_EQ(d.t.logLines(), c.skipped ? skipped : std::vector<std::string>{});
  }
}

// A quote opened on a damaged line must not swallow the rows after it, even when a later row is
// quoted: a torn write with the next run's row glued on, then ordinary and quoted rows.
TEST(ResultsMend, TornQuoteGivesBackTheLinesAfterIt) {
  DiskHost d;
  writeFile(d.file(kTamwick),
            "Initials,Score\n"
            "\"A,CD,7\n"   // 2: torn "A,B" with the row "CD,7" glued on
            "EF,3\n"       // 3
            "\"G,H\",4\n"  // 4: quoted, closes the stray quote of line 2
            "IJ,2\n");     // 5
  Board b = showBoard<CSV_Reader_PointAndClick>(d);
  EXPECT_EQ(b.names, "Name:\nG,H\nEF\nIJ\n");
  EXPECT_EQ(b.scores, "Score:\n4/100\n3/100\n2/100\n");
  EXPECT_EQ(d.t.logLines(), std::vector<std::string>{"Skipped malformed line 2 of " + kTamwick});
}

}  // namespace
}  // namespace trainer

#pragma once
// What the results-file savers, the scoreboards and the timers share: the file path, the CSV
// field rules, the reading of a whole results file, the best-score table and its ranking, and
// the mm:ss form.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trainer {
class FileSystem;
class Script;
class TextLabel;
}  // namespace trainer

namespace trainer::results {

// The data path text followed directly by the name: files already on a device are found again.
std::string pathOf(const FileSystem& files, std::string_view fileName);

// A field as written to a results file: unchanged unless it holds a comma, a double quote or a
// line break, in which case it is quoted and its quotes doubled.
std::string csvField(std::string_view field);
// Initials that a spreadsheet would run as a formula (a lead of =, +, -, @, tab or carriage
// return) get a quote mark in front, which makes the cell plain text; so do initials that already
// start with quote marks before such a lead, so that `unneutralised` gives back every text exactly.
std::string neutralised(std::string_view text);
std::string_view unneutralised(std::string_view text);
// One row, line feed included; the initials neutralised.
std::string csvRow(std::string_view initials, std::string_view score);

using Row = std::array<std::string, 2>;

// What goes in front of rows appended to the file: a line feed when its last line was left without
// one (a crash mid-append, an editor), so that line is read, or skipped, on its own.
std::string lineEndBefore(const FileSystem& files, const std::string& path);

// A saver's Save: notes in the log whether the file was there, adds this run's rows (the header
// first when the file is missing) to `rowData`, then appends every row of `rowData` at once.
void saveRun(const Script& saver, FileSystem& files, const std::string& path, std::vector<Row>& rowData,
             const std::string& initials, const std::string& scoreString);

// A 32-bit decimal integer with an optional sign and blanks around it; nothing else.
bool parseScore(std::string_view text, std::int32_t& out);

// Minutes and seconds, each at least two digits, joined by ":".
std::string minSec(long long minutes, long long seconds);

// Each player's best score, keyed by the exact initials, in the order of first addition.
class BestScores {
 public:
  using Entry = std::pair<std::string, std::int32_t>;
  // A higher or equal score replaces the stored one in place; a new player goes to the end.
  void offer(std::string_view initials, std::int32_t score);
  // Rebuilds the table in reverse order of first addition.
  void reverse();
  const std::vector<Entry>& entries() const;

  // A slot's key length and entry position in one word: the length (capped at 255) in the top
  // byte, the position + 1 below it (0 marks an empty slot), so the table holds 2^56 - 2
  // players, more than any memory.
  struct Tag {
    static std::uint64_t of(std::size_t length, std::size_t position) noexcept;
    static std::size_t position(std::uint64_t tag) noexcept;
    static std::size_t length(std::uint64_t tag) noexcept;
  };

 private:
  // Open addressing. A slot holds the key's first eight bytes, its tag and its best score, so
  // that a row of a results file touches one slot and, for initials of up to eight bytes,
  // nothing else. A board start looks up every row of the file.
  struct Slot {
    std::uint64_t head = 0;  // first eight bytes of the key, zero-padded
    std::uint64_t tag = 0;
    std::int32_t best = 0;
  };
  static std::uint64_t hashOf(std::string_view key) noexcept;
  void grow();
  mutable std::vector<Entry> entries_;  // scores brought up to date from the slots when read
  mutable bool stale_ = false;
  std::vector<Slot> slots_;
};

// The `count` best entries, highest first; equal scores keep the table's order.
std::vector<BestScores::Entry> topEntries(const BestScores& scores, std::size_t count = 10);

struct ReadSummary {
  // A damaged file may hold millions of bad lines: only the first few are named.
  static constexpr std::size_t kNamedMalformedLines = 5;
  std::size_t headerLines = 0;                   // lines equal to "Initials,Score"
  std::vector<std::size_t> firstMalformedLines;  // 1-based numbers of the first lines skipped
  std::size_t malformedCount = 0;                // every line skipped
};

// Reads a whole results file into `scores`. A record ends at an unquoted line feed, carriage
// return or both; a quoted field may hold commas, doubled quotes and line breaks. A record with
// fewer than two fields or a second field that is not an integer is skipped and its first line
// number noted; a quote left open at the end of the text (a torn write) costs only its own line.
ReadSummary readResults(std::string_view text, BestScores& scores);

}  // namespace trainer::results

namespace trainer::results {

enum class TieOrder { FirstSeenFirst, LastSeenFirst };

// `text` with each line break (CR, LF or CR LF) as one space: a name on a board keeps its line.
void appendOnOneLine(std::string& out, std::string_view text);

// A scoreboard's ReadString: reads the file at `path` into `scores`, logs the first skipped lines
// and then how many more there were, and
// appends "Name:\n" / "Score:\n" per header line, then the ten best, to the two labels. A missing
// file appends nothing.
void showBoard(const Script& board, const FileSystem& files, const std::string& path,
               std::string_view fileName, BestScores& scores, TieOrder ties, std::string_view outOf,
               TextLabel* scoreText, TextLabel* initialsText);

}  // namespace trainer::results

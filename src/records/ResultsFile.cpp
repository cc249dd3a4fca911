/*
 * Writes runs as CSV rows and reads them back into a ranked scoreboard. saveRun guards and quotes
 * the initials and appends the row under a file lock; readResults undoes both steps and offers
 * each score to BestScores, which keeps one best score per player in a hash table. showBoard ties
 * the reading side together: it reads the file, logs damaged lines, optionally reverses the order
 * that breaks ties, and appends the top entries to the labels. Writer and reader must change
 * together, since each relies on the other's quoting and guard mark.
 */
#include "records/ResultsFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/FileSystem.h"
#include "platform/Fnv1a.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer::results {

std::string pathOf(const FileSystem& files, std::string_view fileName) {
  std::string path = files.dataPath();
  path += fileName;
  return path;
}

namespace {

// A spreadsheet takes a cell that starts with one of these for a formula.
bool formulaLead(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// Quote marks in front of a formula lead: a text the writer guarded, or one that merely looks so
// (which is guarded too, so that reading takes exactly one mark off either).
bool guardedLook(std::string_view text) {
  // A text that is empty or made only of quote marks has no lead character and needs no guard.
  const std::size_t marks = text.find_first_not_of('\'');
  return marks != std::string_view::npos && formulaLead(text[marks]);
}

}  // namespace

// "=1" becomes "'=1" and "'=1" becomes "''=1", while "'abc" stays as it is because its first other
// character is no formula lead.
std::string neutralised(std::string_view text) {
  std::string out;
  if (guardedLook(text)) out.push_back('\'');
  out += text;
  return out;
}

// Takes off the one mark neutralised added: "''=1" gives "'=1" again, and "'abc" is left alone.
std::string_view unneutralised(std::string_view text) {
  if (!text.empty() && text.front() == '\'' && guardedLook(text)) text.remove_prefix(1);
  return text;
}

std::string csvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out;
  // Room for the two enclosing quotes and two doubled ones; more just makes the string grow.
  out.reserve(field.size() + 4);
  out.push_back('"');
  for (char c : field) {
    // A quote inside the field is doubled, so a"b is written as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The guard goes on before the CSV quoting because the reader unquotes first. The score gets no
// guard: a mark before "-5" would make parseScore refuse it.
std::string csvRow(std::string_view initials, std::string_view score) {
  std::string row = csvField(neutralised(initials));
  row.push_back(',');
  row += csvField(score);
  row.push_back('\n');
  return row;
}

// Gives the line break that keeps a new row from joining an unfinished last line, or nothing if
// the file already ends in one or has no last byte.
std::string lineEndBefore(const FileSystem& files, const std::string& path) {
  const auto last = files.lastByte(path);
  return last && *last != '\n' && *last != '\r' ? "\n" : "";
}

void saveRun(const Script& saver, FileSystem& files, const std::string& path, std::vector<Row>& rowData,
             const std::string& initials, const std::string& scoreString) {
  // Whether the file is there decides its header: two runs sharing the folder must not both find
  // it missing, nor append between another's look and its write.
  const auto locked = files.lock(path);
  if (files.exists(path)) {
    saver.log("Save file's there boss, proceeding to do the stuff.");
  } else {
    saver.log("Missin' the save file boss, gonna make it then do the stuff.");
    rowData.push_back({"Initials", "Score"});
  }
  // Rows already in rowData are written along with this one, and all of them are still in the
  // vector on return.
  rowData.push_back({initials, scoreString});
  std::string text = lineEndBefore(files, path);
  for (const auto& row : rowData) text += csvRow(row[0], row[1]);
  // A failed write leaves the file as it was; the trainee is never told, the log is.
  if (!files.appendText(path, text))
    saver.log(fmt::format("Could not write {}; this run's row is not kept", path));
}

// Accepts a whole 32-bit number with blanks around it. "12a", "" and "3000000000" fail, and out is
// then left unchanged.
bool parseScore(std::string_view text, std::int32_t& out) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars takes a minus but no plus, so the plus is removed here; "+-5" must be refused by
  // hand or it would pass as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

// Pads each part to at least two digits: 5 and 7 give "05:07", 100 minutes stay "100", and -5
// becomes "-05".
std::string minSec(long long minutes, long long seconds) {
  auto two = [](long long v) { return v < 0 ? fmt::format("-{:02}", -v) : fmt::format("{:02}", v); };
  return two(minutes) + ":" + two(seconds);
}

std::uint64_t BestScores::hashOf(std::string_view key) noexcept {
  // FNV-1a, then a final mix so that the low bits spread.
  std::uint64_t h = Fnv1a::of(key);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

namespace {
// The first eight bytes of the key, padded with zeros. Byte order does not matter because heads
// are only compared with each other.
std::uint64_t headOf(std::string_view key) {
  std::uint64_t head = 0;
  std::memcpy(&head, key.data(), std::min<std::size_t>(key.size(), 8));
  return head;
}
// A tag holds the length, capped at 255, in its top 8 bits and the position plus one in the low
// 56. The plus one keeps a used tag from being zero, which marks an empty slot: the empty key at
// position 0 gets tag 1.
constexpr int kLengthShift = 56;
constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << kLengthShift) - 1;
}  // namespace

std::uint64_t BestScores::Tag::of(std::size_t length, std::size_t position) noexcept {
  return std::uint64_t{std::min<std::size_t>(length, 255)} << kLengthShift |
         ((std::uint64_t{position} + 1) & kPositionMask);
}

std::size_t BestScores::Tag::position(std::uint64_t tag) noexcept {
  return static_cast<std::size_t>((tag & kPositionMask) - 1);
}

// Gives the capped length, which is enough to rebuild a tag, since capping it again changes
// nothing.
std::size_t BestScores::Tag::length(std::uint64_t tag) noexcept {
  return static_cast<std::size_t>(tag >> kLengthShift);
}

void BestScores::grow() {
  std::vector<Slot> old = std::move(slots_);
  // Sizes start at 1024 and double, so they stay powers of two and size - 1 works as the index
  // mask.
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.tag) continue;
    const Entry& entry = entries_[Tag::position(slot.tag)];
    // Slots do not keep their hash, so it is computed again from the key in entries_.
    std::size_t i = hashOf(entry.first) & mask;
    while (slots_[i].tag) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void BestScores::offer(std::string_view initials, std::int32_t score) {
  // Keeps the table at most half full, so the probe below always meets an empty slot and ends. 512
  // entries fit in 1024 slots; an offer after that doubles the table first, even for a known
  // player.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::uint64_t head = headOf(initials);
  const std::uint64_t length = Tag::of(initials.size(), 0) & ~kPositionMask;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashOf(initials) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (!slot.tag) {
      // A new player's entry goes to the end, so entries_ is in the order of first appearance.
      slot = Slot{head, Tag::of(initials.size(), entries_.size()), score};
      entries_.emplace_back(std::string(initials), score);
      stale_ = true;
      return;
    }
    if (slot.head != head || (slot.tag & ~kPositionMask) != length) continue;
    // Up to eight bytes, equal head and length already prove equal keys. Longer keys need the full
    // comparison, which also settles lengths beyond the cap.
    if (initials.size() > 8 && entries_[Tag::position(slot.tag)].first != initials) continue;
    // Only the slot gets the new best; the entry's own score is out of date until entries() copies
    // it over.
    if (slot.best <= score) slot.best = score;
    stale_ = true;
    return;
  }
}

// Brings the scores in entries_ up to date on demand. It writes although it is const, so two
// threads must not call it at once.
const std::vector<BestScores::Entry>& BestScores::entries() const {
  if (stale_) {
    for (const Slot& slot : slots_)
      if (slot.tag) entries_[Tag::position(slot.tag)].second = slot.best;
    stale_ = false;
  }
  return entries_;
}

void BestScores::reverse() {
  entries();
  std::reverse(entries_.begin(), entries_.end());
  // With no entries this wraps around, but then no slot has a tag and the value is not used.
  const std::size_t last = entries_.size() - 1;
  // Slots stay where they are, since their place depends on the key alone; only positions are
  // mirrored, so of three entries 0 becomes 2.
  for (Slot& slot : slots_)
    if (slot.tag) slot.tag = Tag::of(Tag::length(slot.tag), last - Tag::position(slot.tag));
}

namespace {

// Ties broken by position: the same result as a stable sort, for a fraction of the work. The
// index type is the narrowest that counts every entry.
template <class Index>
std::vector<BestScores::Entry> topOf(const std::vector<BestScores::Entry>& entries, std::size_t count) {
  // Sorts indices instead of entries, so no strings are moved; only the entries kept are copied at
  // the end.
  std::vector<Index> order(entries.size());
  std::iota(order.begin(), order.end(), Index{0});
  const std::size_t keep = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&](Index a, Index b) {
                      if (entries[a].second != entries[b].second)
                        return entries[a].second > entries[b].second;
                      return a < b;
                    });
  std::vector<BestScores::Entry> top;
  top.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) top.push_back(entries[order[i]]);
  return top;
}

}  // namespace

std::vector<BestScores::Entry> topEntries(const BestScores& scores, std::size_t count) {
  const auto& entries = scores.entries();
  if (entries.size() <= std::numeric_limits<std::uint32_t>::max())
    return topOf<std::uint32_t>(entries, count);
  return topOf<std::size_t>(entries, count);
}

namespace {

bool lineEnd(char c) { return c == '\n' || c == '\r'; }

// Moves past one line end ("\r\n" counts once) at `pos`, if there is one.
std::size_t skipLineEnd(std::string_view text, std::size_t pos) {
  // A lone "\r" also ends a line; after it, a "\n" is taken as part of the same end.
  if (pos < text.size() && text[pos] == '\r')
    ++pos;
  else if (pos < text.size() && text[pos] == '\n')
    return pos + 1;
  else
    return pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return pos;
}

}  // namespace

ReadSummary readResults(std::string_view text, BestScores& scores) {
  constexpr std::string_view header = "Initials,Score";
  ReadSummary summary;
  // Declared outside the loop because the field views point into these strings until the record
  // has been handled.
  std::string quoted[2];  // unescaped text of quoted fields 0 and 1
  const std::size_t n = text.size();
  std::size_t pos = 0;
  std::size_t line = 1;
  auto skipped = [&summary](std::size_t recordLine) {
    // Every skipped line is counted, but only the first few line numbers are kept.
    if (summary.malformedCount++ < ReadSummary::kNamedMalformedLines)
      summary.firstMalformedLines.push_back(recordLine);
  };

  while (pos < n) {
    const std::size_t recordStart = pos;
    const std::size_t recordLine = line;
    std::string_view fields[2];
    int fieldCount = 0;
    bool torn = false;

    while (true) {
      std::string_view field;
      if (pos < n && text[pos] == '"') {
        std::string scratch;
        ++pos;
        while (true) {
          const std::size_t q = text.find('"', pos);
          if (q == std::string_view::npos) {
            torn = true;
            break;
          }
          // Counts line ends inside the quotes so later line numbers stay right; a "\r\n" pair is
          // counted once, at its "\n".
          for (std::size_t i = pos; i < q; ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= q || text[i + 1] != '\n'))) ++line;
          scratch.append(text.substr(pos, q - pos));
          pos = q + 1;
          // Two quotes in a row stand for one quote in the text, and the field goes on.
          if (pos < n && text[pos] == '"') {
            scratch.push_back('"');
            ++pos;
            continue;
          }
          break;
        }
        if (torn) break;
        // A closing quote ends the field: anything else before the separator means the quote
        // belonged to a damaged line, not to a field of ours.
        if (pos < n && text[pos] != ',' && !lineEnd(text[pos])) {
          torn = true;
          break;
        }
        if (fieldCount < 2) {
          quoted[fieldCount] = std::move(scratch);
          field = quoted[fieldCount];
        }
      } else {
        const std::size_t start = pos;
        while (pos < n && text[pos] != ',' && !lineEnd(text[pos])) ++pos;
        field = text.substr(start, pos - start);
      }
      // Fields after the second are still parsed to find the record's end, but their text is
      // ignored.
      if (fieldCount < 2) fields[fieldCount] = field;
      ++fieldCount;
      if (pos < n && text[pos] == ',') {
        ++pos;
        continue;
      }
      break;
    }

    if (torn) {
      // Only the record's first line is lost; reading resumes on the line after it.
      skipped(recordLine);
      pos = recordStart;
      while (pos < n && !lineEnd(text[pos])) ++pos;
      pos = skipLineEnd(text, pos);
      line = recordLine + 1;
      continue;
    }

    const std::string_view record = text.substr(recordStart, pos - recordStart);
    pos = skipLineEnd(text, pos);
    // Must be taken before line moves on, or every record would seem to span lines.
    const bool spansLines = line != recordLine;
    ++line;

    std::int32_t score = 0;
    // The raw text is compared, so a header with quoted names does not match and is skipped as
    // malformed, as is a blank line.
    if (record == header) {
      ++summary.headerLines;
    } else if (fieldCount < 2 || !parseScore(fields[1], score)) {
      skipped(recordLine);
      if (spansLines) {
        // A quote opened on a damaged line swallowed the lines after it: give those back.
        pos = recordStart;
        while (pos < n && !lineEnd(text[pos])) ++pos;
        pos = skipLineEnd(text, pos);
        line = recordLine + 1;
      }
    } else {
      scores.offer(unneutralised(fields[0]), score);
    }
  }
  return summary;
}

// Quoted initials may contain line breaks. Each break becomes one space, so a name keeps to one
// row beside its score.
void appendOnOneLine(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
}

void showBoard(const Script& board, const FileSystem& files, const std::string& path,
               std::string_view fileName, BestScores& scores, TieOrder ties, std::string_view outOf,
               TextLabel* scoreText, TextLabel* initialsText) {
  const auto text = files.readText(path);
  // If no text could be read, the labels stay as they are.
  if (!text) return;
  const ReadSummary summary = readResults(*text, scores);
  for (std::size_t line : summary.firstMalformedLines)
    board.log(fmt::format("Skipped malformed line {} of {}", line, fileName));
  if (summary.malformedCount > summary.firstMalformedLines.size())
    board.log(fmt::format("Skipped {} more malformed lines of {}",
                          summary.malformedCount - summary.firstMalformedLines.size(), fileName));

  std::string names;
  std::string points;
  // One heading row for each header line found in the file, and none if it has none.
  for (std::size_t i = 0; i < summary.headerLines; ++i) {
    names += "Name:\n";
    points += "Score:\n";
  }
  // Must come before topEntries, which breaks ties by position: reversed, the player first seen
  // latest wins.
  if (ties == TieOrder::LastSeenFirst) scores.reverse();
  for (const auto& [initials, score] : topEntries(scores)) {
    appendOnOneLine(names, initials);
    names.push_back('\n');
    points += std::to_string(score);
    // No line break is added here, so outOf has to bring it for the scores to line up with the
    // names.
    points += outOf;
  }
  // Appends, so text already in a label stays above the board; either label may be null.
  if (initialsText) initialsText->text += names;
  if (scoreText) scoreText->text += points;
}

}  // namespace trainer::results

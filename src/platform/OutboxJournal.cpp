/*
 * Keeps a picture of the waiting forms in step with a file that several processes append to. Each
 * change locks the file, reads what is new through take(), and only then writes, so it decides on
 * the current state. What others did comes back in Changes, which can be filled even when the call
 * returns false; the caller has to apply it, as it is not reported twice. Delivered forms leave
 * empty places in forms_ until rewrite() closes them up.
 */
#include "platform/OutboxJournal.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "platform/Fnv1a.h"

namespace trainer {

namespace {

// Delivered lines may stand in the file until they outnumber the waiting forms, and this many.
constexpr std::size_t kCompactAfter = 64;

// add() refuses identities that begin with '~', so no form it writes can be read as a delivery.
constexpr std::string_view kDeliveredMark = "~sent ";

struct Line {
  enum class Kind { Form, Delivered, Other } kind = Kind::Other;
  std::string id, body;
  long status = 0;
};

// "a1 TAB x=1" is form a1, "~sent a1 200 TAB" is its delivery with status 200, and "x=1" alone
// gets an identity made from its text. The caller keeps `plain` between lines of one file, as it
// numbers the equal texts.
Line parseLine(std::string_view line, std::map<std::string, int>& plain) {
  Line l;
  const auto tab = line.find('\t');
  if (tab != std::string_view::npos && tab > 0) {
    const std::string_view id = line.substr(0, tab), body = line.substr(tab + 1);
    if (body.empty()) {
      if (id.starts_with(kDeliveredMark)) {
        const std::string_view rest = id.substr(kDeliveredMark.size());
        const auto space = rest.find(' ');
        l.kind = Line::Kind::Delivered;
        // Without a space the whole rest is the identity and the status stays 0, as it does when
        // the number cannot be read.
        l.id = std::string(rest.substr(0, space));
        if (space != std::string_view::npos) {
          const std::string_view status = rest.substr(space + 1);
          std::from_chars(status.data(), status.data() + status.size(), l.status);
        }
      }
      return l;
    }
    if (id.front() == '~') return l;  // a record of a later version
    l.kind = Line::Kind::Form;
    l.id = std::string(id);
    l.body = std::string(body);
    return l;
  }
  // Reached without a tab or with one in first place, which is dropped.
  l.body = std::string(tab == std::string_view::npos ? line : line.substr(1));
  if (l.body.empty()) return l;
  l.kind = Line::Kind::Form;
  // The second form with the same text gets the suffix "-2", so equal forms stay apart. The
  // identity therefore depends on their order in the file.
  const int n = ++plain[l.body];
  l.id = fmt::format("{:016x}", Fnv1a::of(l.body));
  if (n > 1) l.id += fmt::format("-{}", n);
  return l;
}

// Takes LF, CR and CRLF as line ends and also visits a last line that has none. Empty lines are
// visited too; parseLine() returns them as Other.
template <class F>
void forEachLine(std::string_view text, F&& visit) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    visit(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) visit(text.substr(start));
}

}  // namespace

std::vector<OutboxLine> parseOutbox(const std::vector<std::string>& lines) {
  std::vector<OutboxLine> forms;
  std::unordered_map<std::string, std::size_t> at;
  std::map<std::string, int> plain;
  for (const std::string& text : lines) {
    Line l = parseLine(text, plain);
    if (l.kind == Line::Kind::Form && !at.count(l.id)) {
      at.emplace(l.id, forms.size());
      forms.push_back({std::move(l.id), std::move(l.body)});
    } else if (l.kind == Line::Kind::Delivered) {
      // Cleared in place, since erasing here would shift the positions kept in `at`.
      if (auto it = at.find(l.id); it != at.end()) forms[it->second].id.clear();
    }
  }
  std::erase_if(forms, [](const OutboxLine& l) { return l.id.empty(); });
  return forms;
}

// The lock can fail. refresh() reads even so, while add(), delivered() and compact() check `held`
// and give up.
struct OutboxJournal::Locked {
  explicit Locked(SharedFile& f) : file(f), held(f.lock()) {}
  ~Locked() {
    if (held) file.unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  SharedFile& file;
  bool held;
};

OutboxJournal::OutboxJournal(std::unique_ptr<SharedFile> file) : file_(std::move(file)) {}

bool OutboxJournal::read(Changes& out) {
  bool fresh = false;
  auto text = file_->readNew(fresh);
  if (!text) return false;
  take(*text, fresh, out);
  return true;
}

// A fresh text stands for the whole file, so the picture is rebuilt and compared with the old one.
// If a and b were known and the file now holds b and c, c is reported as added and a as delivered,
// with status 0 unless a delivery line gives it.
void OutboxJournal::take(const std::string& text, bool fresh, Changes& out) {
  std::unordered_set<std::string> before;
  std::unordered_map<std::string, long> statuses;
  if (fresh) {
    for (const auto& [id, at] : index_) before.insert(id);
    forms_.clear();
    index_.clear();
    plain_.clear();
    delivered_ = 0;
  }
  forEachLine(text, [&](std::string_view line) {
    Line l = parseLine(line, plain_);
    if (l.kind == Line::Kind::Form) {
      if (index_.count(l.id)) return;
      index_.emplace(l.id, forms_.size());
      if (!fresh || !before.count(l.id)) out.added.push_back({l.id, l.body});
      forms_.push_back({std::move(l.id), std::move(l.body)});
    } else if (l.kind == Line::Kind::Delivered) {
      ++delivered_;
      auto it = index_.find(l.id);
      if (it == index_.end()) return;
      // Emptied and not erased, so that the positions in index_ stay right.
      forms_[it->second] = {};
      index_.erase(it);
      if (fresh)
        statuses[l.id] = l.status;
      else
        out.delivered.emplace_back(std::move(l.id), l.status);
    }
  });
  if (!fresh) return;
  // A form this process knew that the file no longer holds was delivered by another process, and
  // taken out when it rewrote the file.
  for (const std::string& id : before)
    if (!index_.count(id)) {
      auto status = statuses.find(id);
      out.delivered.emplace_back(id, status == statuses.end() ? 0 : status->second);
    }
  // Forms read here and delivered in a later line of the same text never waited.
  std::erase_if(out.added, [this](const OutboxLine& l) { return !index_.count(l.id); });
}

// The file is replaced first; if that fails, the picture in memory is unchanged and still matches
// it.
bool OutboxJournal::rewrite() {
  std::string text;
  for (const auto& form : forms_)
    if (!form.id.empty()) {
      text += form.id;
      text += '\t';
      text += form.body;
      text += '\n';
    }
  if (!file_->replace(text)) return false;
  std::vector<OutboxLine> kept;
  kept.reserve(index_.size());
  for (auto& form : forms_)
    if (!form.id.empty()) kept.push_back(std::move(form));
  forms_ = std::move(kept);
  // Closing the gaps moves forms: in [a, empty, c], c goes from place 2 to 1, so the index is
  // built anew.
  index_.clear();
  for (std::size_t i = 0; i < forms_.size(); ++i) index_.emplace(forms_[i].id, i);
  delivered_ = 0;
  return true;
}

bool OutboxJournal::refresh(Changes& out) {
  Locked locked(*file_);
  return read(out);
}

bool OutboxJournal::add(const OutboxLine& form, Changes& out) {
  // A form is one line with an identity; anything else would read back as something it is not.
  if (form.id.empty() || form.id.front() == '~' || form.body.empty() ||
      form.id.find_first_of("\t\r\n") != std::string::npos ||
      form.body.find_first_of("\r\n") != std::string::npos)
    return false;
  Locked locked(*file_);
  // Checked after the read, because another process may have filed the same identity since the
  // last look.
  if (!locked.held || !read(out) || index_.count(form.id)) return false;
  // Asks for the wait for the disk that a delivery line goes without, since a lost form could not
  // be recovered from the file.
  if (!file_->append(form.id + '\t' + form.body + '\n', true)) return false;
  index_.emplace(form.id, forms_.size());
  forms_.push_back(form);
  return true;
}

bool OutboxJournal::delivered(const std::string& id, long status, Changes& out) {
  Locked locked(*file_);
  if (!locked.held || !read(out)) return false;
  auto it = index_.find(id);
  if (it == index_.end()) return true;  // not in the file (it could not be stored)
  // A lost delivery line costs a second sending, never a form: it needs no wait for the disk.
  if (!file_->append(fmt::format("{}{} {}\t\n", kDeliveredMark, id, status), false)) return false;
  forms_[it->second] = {};
  index_.erase(it);
  ++delivered_;
  // With 10 forms waiting the file is rewritten at 64 delivery lines, with 500 waiting at 500. A
  // failed rewrite is ignored: the delivery is already recorded, and the next one tries again.
  if (delivered_ >= std::max(kCompactAfter, index_.size())) rewrite();
  return true;
}

bool OutboxJournal::compact(Changes& out) {
  Locked locked(*file_);
  if (!locked.held || !read(out)) return false;
  return delivered_ == 0 || rewrite();
}

// The right is tried before the file is read. The other way round, a delivery recorded in between
// would be missed and its form sent twice.
bool OutboxJournal::takeRole(Changes& out) {
  if (!role_) role_ = file_->tryTakeRole();
  refresh(out);
  return role_;
}

void OutboxJournal::releaseRole(Changes& out) {
  if (!role_) return;
  // Done while the right is still held; a failure does not stop the release.
  compact(out);
  file_->releaseRole();
  role_ = false;
}

}  // namespace trainer

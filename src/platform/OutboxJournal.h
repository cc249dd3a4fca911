#pragma once
// The upload outbox file as a journal that several processes share: a line per form handed over
// ("identity TAB form", or the form alone as the oldest versions wrote it) and a line per form
// delivered ("~sent identity status TAB", a line with nothing after its tab, which older versions
// skip). A delivery only appends its line; the file is written again with the waiting forms
// alone once the delivered ones outnumber them, so a delivery costs the same however many wait.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace trainer {

struct OutboxLine {
  std::string id, body;
};

// The forms still waiting in an outbox file's lines: "identity TAB form" each, or the form alone,
// whose identity is then made from its text and its place among equal forms, less the ones a
// later line says were delivered. A repeated identity is read once.
std::vector<OutboxLine> parseOutbox(const std::vector<std::string>& lines);

class OutboxJournal {
 public:
  // What other processes changed since the last look (at the first look: what the file holds).
  struct Changes {
    std::vector<OutboxLine> added;
    // Forms delivered elsewhere, with the status of the answer (0 when the file does not say).
    std::vector<std::pair<std::string, long>> delivered;
  };

  explicit OutboxJournal(std::unique_ptr<SharedFile> file);

  // Each call takes the file's lock, reads what changed first, then makes its own change. False
  // when the file cannot be read or written; the file is then as it was.
  bool refresh(Changes& out);
  bool add(const OutboxLine& form, Changes& out);
  bool delivered(const std::string& id, long status, Changes& out);
  // Writes the file again with the waiting forms alone (none: the file goes), if delivered ones
  // are still in it.
  bool compact(Changes& out);

  // The right to send: one process at a time holds it. A try for it looks at the file after, so
  // a new holder knows every delivery of the one before, and a process that waits learns what the
  // holder delivered; releasing it compacts the file.
  bool takeRole(Changes& out);
  void releaseRole(Changes& out);
  bool holdsRole() const { return role_; }

  // Whether other processes may change the file (false: a reading at the start is all it takes).
  bool shared() const { return file_->shared(); }
  std::size_t waiting() const { return index_.size(); }

 private:
  struct Locked;
  bool read(Changes& out);
  void take(const std::string& text, bool fresh, Changes& out);
  bool rewrite();

  std::unique_ptr<SharedFile> file_;
  std::vector<OutboxLine> forms_;                       // in file order; delivered ones emptied
  std::unordered_map<std::string, std::size_t> index_;  // the waiting forms, into forms_
  std::size_t delivered_ = 0;                           // delivery lines still in the file
  std::map<std::string, int> plain_;                    // forms without an identity, by how often each came
  bool role_ = false;
};

}  // namespace trainer

/*
 * Holds implementations of PrefStore and FileSystem to one set of expectations. Two functions
 * build lists of named cases, and holdToContract() runs such a list against a Backend, whose
 * factories make the instances a case works on. A failed check calls the Fail callback and the
 * case goes on, so one run can report several broken promises. Cases about the next run destroy
 * the first instance before they call reopen, so the second cannot read from the memory of the
 * first.
 */
#pragma once
// What the store and files interfaces promise, as cases that every backend must pass: the ones in
// memory, the native ones and the page's. Plain C++ without a test framework, so that the page's
// backends run the same cases in the browser build (under node, with its storage shim).
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PrefStore.h"

namespace trainer::contract {

// Reports one broken promise.
using Fail = std::function<void(const std::string& what)>;

// A backend to hold to the promises: `fresh` makes one on empty storage; `reopen` makes another
// on the storage the last one used, as the next run would (null for a backend that keeps nothing).
template <class Service>
struct Backend {
  // The storage must really be empty: one case expects no entries at all, and appended files are
  // compared with their whole text, so leftovers of an earlier case would fail them.
  std::function<std::unique_ptr<Service>()> fresh;
  std::function<std::unique_ptr<Service>()> reopen;
};

template <class Service>
struct Case {
  // Not owned: the lists below use string literals, which live as long as the program. The buffer
  // of a temporary string would dangle.
  const char* name;
  std::function<void(const Backend<Service>&, const Fail&)> run;
};

namespace detail {
// Only reports and never leaves the case, so the code after a failed check still runs and has to
// guard itself. The text is built before the call even when the check holds, so whatever it reads
// is read every time.
inline void expect(bool holds, const Fail& fail, const std::string& what) {
  if (!holds) fail(what);
}
// Shows the type with the value: the number 7 prints as int 7 and the text 7 prints in quotes, so
// a mismatch of type alone stays visible.
inline std::string shown(const PrefStore::Value& v) {
  if (const auto* i = std::get_if<std::int32_t>(&v)) return "int " + std::to_string(*i);
  return "\"" + std::get<std::string>(v) + "\"";
}
// For example, a=1 and b="2" print as { a=int 1 b="2" }, and an empty list prints as { }.
inline std::string shown(const std::vector<std::pair<std::string, PrefStore::Value>>& entries) {
  std::string out = "{";
  for (const auto& [k, v] : entries) out += " " + k + "=" + shown(v);
  return out + " }";
}
}  // namespace detail

inline std::vector<Case<PrefStore>> prefStoreCases() {
  using detail::expect;
  using Entries = std::vector<std::pair<std::string, PrefStore::Value>>;
  return {
      {"an absent key reads as 0 and empty text",
       [](const Backend<PrefStore>& b, const Fail& fail) {
         auto s = b.fresh();
         // hasKey is checked too, because a stored 0 or a stored empty text would read the same as
         // an absent key.
         expect(s->getInt("nothing") == 0 && s->getString("nothing").empty() && !s->hasKey("nothing"), fail,
                "an absent key reads as a value");
         expect(s->entries().empty(), fail, "a fresh store holds " + detail::shown(s->entries()));
       }},
      {"a write replaces the value and its type",
       [](const Backend<PrefStore>& b, const Fail& fail) {
         auto s = b.fresh();
         s->setInt("k", 7);
         // A key holds one value of one type, and reading it as the other type gives that type's
         // default. A store that keeps numbers and texts apart must therefore drop the old entry
         // when the type changes.
         expect(s->getInt("k") == 7 && s->getString("k").empty() && s->hasKey("k"), fail,
                "an int reads back");
         s->setString("k", "seven");
         expect(s->getInt("k") == 0 && s->getString("k") == "seven", fail, "text replaces an int");
         s->setInt("k", -3);
         expect(s->getInt("k") == -3 && s->getString("k").empty(), fail, "an int replaces text");
       }},
      {"any key and text round-trip, and integers to their limits",
       [](const Backend<PrefStore>& b, const Fail& fail) {
         // The keys include the empty one and characters that a storage format may have to escape,
         // such as the equals sign, quotes and non-ASCII letters.
         const std::vector<std::string> keys = {"plain", "with space", "Ünïcödé ✓", "a=b&c", "quote\"'", ""};
         const std::string text = "line one\nline two\r\ttab, \"quoted\" = ✓";
         auto s = b.fresh();
         // The key is added to the text so that each value differs; two keys stored as one would
         // then fail to read back.
         for (const auto& k : keys) s->setString(k, text + k);
         s->setInt("min", INT32_MIN);
         s->setInt("max", INT32_MAX);
         for (const auto& k : keys)
           expect(s->getString(k) == text + k, fail, "the text of key \"" + k + "\" reads back");
         expect(s->getInt("min") == INT32_MIN && s->getInt("max") == INT32_MAX, fail, "the limits read back");
       }},
      {"entries are sorted by key; deletions take one key or all",
       [](const Backend<PrefStore>& b, const Fail& fail) {
         auto s = b.fresh();
         // Written in the order b, a, c, so a store that lists its entries in order of insertion
         // fails the comparison.
         s->setString("b", "2");
         s->setInt("a", 1);
         s->setString("c", "3");
         expect(s->entries() == Entries{{"a", 1}, {"b", "2"}, {"c", "3"}}, fail,
                "sorted entries, got " + detail::shown(s->entries()));
         s->deleteKey("b");
         // Deleting a key that does not exist must leave the others as they are.
         s->deleteKey("never set");
         expect(s->entries() == Entries{{"a", 1}, {"c", "3"}}, fail,
                "one key deleted, got " + detail::shown(s->entries()));
         s->deleteAll();
         expect(s->entries().empty() && !s->hasKey("a"), fail,
                "all deleted, got " + detail::shown(s->entries()));
       }},
      {"what is written is kept, or the store says it is not",
       [](const Backend<PrefStore>& b, const Fail& fail) {
         auto s = b.fresh();
         s->setString("kept", "yes");
         // Written and deleted again so that the comparison after reopening also proves that a
         // deletion reaches the storage.
         s->setInt("gone", 1);
         s->deleteKey("gone");
         expect(s->unkept().empty(), fail, "a store that takes its writes says it lost some: " + s->unkept());
         // A backend that cannot be reopened must admit it through persistent(); the rest of the
         // case does not apply to it.
         if (!b.reopen) {
           expect(!s->persistent(), fail, "a store that keeps nothing past itself says it is persistent");
           return;
         }
         expect(s->persistent(), fail, "a store on storage says it is not persistent");
         s.reset();
         auto again = b.reopen();
         expect(again->entries() == Entries{{"kept", "yes"}}, fail,
                "the next run reads " + detail::shown(again->entries()));
       }},
  };
}

inline std::vector<Case<FileSystem>> fileSystemCases() {
  using detail::expect;
  return {
      {"the data path ends with a separator; a missing file reads as none",
       [](const Backend<FileSystem>& b, const Fail& fail) {
         auto f = b.fresh();
         const std::string dir = f->dataPath();
         // The other cases add a bare file name to this path, so without the final slash the name
         // would run into that of the folder.
         expect(!dir.empty() && dir.back() == '/', fail,
                "the data path \"" + dir + "\" ends with a separator");
         const std::string path = dir + "missing.csv";
         // Missing is told by an empty optional, which differs from an empty file: that one gives
         // a list without lines.
         expect(!f->exists(path) && !f->readLines(path) && !f->readText(path) && !f->lastByte(path), fail,
                "a missing file reads as one");
         f->deleteFile(path);  // not an error
       }},
      {"appends add to the end; the text reads back as it was written",
       [](const Backend<FileSystem>& b, const Fail& fail) {
         auto f = b.fresh();
         const std::string path = f->dataPath() + "results.csv";
         expect(f->appendText(path, "AB,45\n") && f->appendText(path, "CDÉ,100\n"), fail,
                "appends are taken");
         expect(f->exists(path), fail, "an appended file exists");
         expect(f->readText(path) == std::optional<std::string>("AB,45\nCDÉ,100\n"), fail,
                "the text reads back: " + f->readText(path).value_or("(none)"));
         expect(f->lastByte(path) == std::optional<char>('\n'), fail, "the last byte is the line end");
       }},
      {"lines end at a line feed, a carriage return or both",
       [](const Backend<FileSystem>& b, const Fail& fail) {
         auto f = b.fresh();
         const std::string path = f->dataPath() + "lines.txt";
         // Uses each line ending once. The pair must count as one ending, or an empty line would
         // appear between two and three, and the last line counts although nothing ends it.
         expect(f->writeText(path, "one\ntwo\r\nthree\rfour"), fail, "a write is taken");
         expect(
             f->readLines(path) == std::optional<std::vector<std::string>>({{"one", "two", "three", "four"}}),
             fail, "four lines");
         expect(f->writeText(path, ""), fail, "an empty write is taken");
         const auto none = f->readLines(path);
         // An empty write still leaves a file behind, and it reads as zero lines, not as one empty
         // line.
         expect(f->exists(path) && none && none->empty(), fail, "an empty file has no lines");
       }},
      {"a write replaces the whole file; a deleted file is gone",
       [](const Backend<FileSystem>& b, const Fail& fail) {
         auto f = b.fresh();
         const std::string path = f->dataPath() + "board.txt";
         // The second text is shorter, 6 bytes against 18, so a write that does not truncate would
         // leave the tail of the first behind.
         expect(f->writeText(path, "a long first text\n") && f->writeText(path, "short\n"), fail,
                "writes are taken");
         expect(f->readText(path) == std::optional<std::string>("short\n"), fail,
                "the second write replaced the first: " + f->readText(path).value_or("(none)"));
         f->deleteFile(path);
         expect(!f->exists(path) && !f->readText(path), fail, "a deleted file is gone");
       }},
      {"a shared file reads what it held and takes whole lines",
       [](const Backend<FileSystem>& b, const Fail& fail) {
         auto f = b.fresh();
         const std::string path = f->dataPath() + "outbox";
         // Appended by path before the file is shared, so that the first shared read has to
         // deliver content that was there already.
         expect(f->appendText(path, "first\n"), fail, "an append is taken");
         auto shared = f->share(path);
         expect(shared && shared->lock(), fail, "the shared file's lock is had");
         // The check above only reports, so a null share must end the case here, before it is
         // dereferenced.
         if (!shared) return;
         bool fresh = false;
         // The flag starts as false, so readNew has to set it itself; the comparison on the left
         // runs first, so the flag is tested after the call.
         expect(shared->readNew(fresh) == std::optional<std::string>("first\n") && fresh, fail,
                "the first read is the whole file");
         expect(shared->append("second\n", true), fail, "a shared append is taken");
         shared->unlock();
         expect(f->readText(path) == std::optional<std::string>("first\nsecond\n"), fail,
                "the file holds both lines: " + f->readText(path).value_or("(none)"));
         // Unlike writeText, which keeps an empty file when given empty text, replacing with
         // nothing takes the file away.
         expect(shared->replace(""), fail, "replacing with nothing is taken");
         expect(!f->exists(path), fail, "replacing with nothing removes the file");
         // Asked for once the file has been removed, so getting the lock must not depend on the
         // file being there.
         expect(f->lock(path) != nullptr, fail, "a data file's lock is had");
       }},
      {"what is written is there for the next run",
       [](const Backend<FileSystem>& b, const Fail& fail) {
         if (!b.reopen) return;
         auto f = b.fresh();
         const std::string path = f->dataPath() + "kept.csv";
         expect(f->appendText(path, "kept\n"), fail, "an append is taken");
         f.reset();
         auto again = b.reopen();
         expect(again->readText(path) == std::optional<std::string>("kept\n"), fail,
                "the next run reads " + again->readText(path).value_or("(none)"));
       }},
  };
}

// Runs every case, each on a backend of its own; `fail` is told the case and what broke.
template <class Service>
void holdToContract(const Backend<Service>& backend, const std::vector<Case<Service>>& cases,
                    const std::function<void(const std::string& kase, const std::string& what)>& fail) {
  // The wrapper adds the case's name to each report. It captures by reference, so a case must not
  // keep the callback after it returns. An exception from a case is not caught here and ends the
  // whole run.
  for (const auto& c : cases) c.run(backend, [&](const std::string& what) { fail(c.name, what); });
}

}  // namespace trainer::contract

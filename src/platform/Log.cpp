#include "platform/Log.h"

#include <fmt/format.h>

#include <iterator>

namespace trainer {

Log::~Log() { flush(); }

void Log::write(std::string_view line) {
  Sinks& s = *sinks_;
  if (s.entries.empty()) return;
  const double t = clock_ ? clock_() : 0.0;
  ++s.depth;
  // Indexed: a sink may connect another while the line is handed on.
  for (std::size_t i = 0; i < s.entries.size(); ++i)
    if (Entry& e = *s.entries[i]; !e.removed) e.sink(t, line);
  if (--s.depth == 0 && s.dirty) {
    std::erase_if(s.entries, [](const auto& e) { return e->removed; });
    s.dirty = false;
  }
}

void Log::addSink(Sink sink, Flush flush) {
  sinks_->entries.push_back(
      std::make_unique<Entry>(Entry{sinks_->nextId++, std::move(sink), std::move(flush), false}));
}

Connection Log::connect(Sink sink) {
  const std::uint64_t id = sinks_->nextId++;
  sinks_->entries.push_back(std::make_unique<Entry>(Entry{id, std::move(sink), {}, false}));
  return Connection([weak = std::weak_ptr<Sinks>(sinks_), id] {
    auto s = weak.lock();
    if (!s) return;
    for (auto& e : s->entries)
      if (e->id == id) e->removed = true;
    if (s->depth == 0)
      std::erase_if(s->entries, [](const auto& e) { return e->removed; });
    else
      s->dirty = true;
  });
}

void Log::flush() {
  Sinks& s = *sinks_;
  ++s.depth;
  for (std::size_t i = 0; i < s.entries.size(); ++i)
    if (Entry& e = *s.entries[i]; !e.removed && e.flush) e.flush();
  if (--s.depth == 0 && s.dirty) {
    std::erase_if(s.entries, [](const auto& e) { return e->removed; });
    s.dirty = false;
  }
}

std::string formatLogLine(double time, std::string_view line) {
  std::string out;
  appendLogLine(out, time, line);
  return out;
}

void appendLogLine(std::string& out, double time, std::string_view line) {
  fmt::format_to(std::back_inserter(out), "[{:8.3f}] {}", time, line);
}

}  // namespace trainer

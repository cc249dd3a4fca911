#include "platform/Log.h"

#include <fmt/format.h>

#include <iterator>

namespace trainer {

Log::~Log() { flush(); }

void Log::write(std::string_view line) {
  Sinks& s = *sinks_;
  if (s.entries.empty()) return;
  const double t = clock_ ? clock_() : 0.0;
  s.unflushed = true;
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
  sinks_->unflushed = true;  // it may hold lines of its own already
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
  // Sinks hold back only lines handed to them, so a frame that logged nothing has nothing to flush.
  if (!s.unflushed) return;
  s.unflushed = false;
  ++s.depth;
  for (std::size_t i = 0; i < s.entries.size(); ++i)
    if (Entry& e = *s.entries[i]; !e.removed && e.flush) e.flush();
  if (--s.depth == 0 && s.dirty) {
    std::erase_if(s.entries, [](const auto& e) { return e->removed; });
    s.dirty = false;
  }
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8Length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return n;
}

// Appends `text` escaped as escapeControls says; plain text is appended as it is.
void appendEscaped(std::string& out, std::string_view text) {
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7f; };
  std::size_t i = 0;
  while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) ++i;
  out.append(text.substr(0, i));
  if (i == text.size()) return;

  const auto hex = [&out](unsigned char c) { fmt::format_to(std::back_inserter(out), "\\x{:02x}", c); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (c < 0x80) {
      hex(c);
      ++i;
    } else if (const std::size_t n = utf8Length(text.substr(i)); n == 0) {
      hex(c);
      ++i;
    } else if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      hex(c);  // U+0080 to U+009F: the C1 controls
      hex(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

}  // namespace

std::string formatLogLine(double time, std::string_view line) {
  std::string out;
  appendLogLine(out, time, line);
  return out;
}

void appendLogLine(std::string& out, double time, std::string_view line) {
  fmt::format_to(std::back_inserter(out), "[{:8.3f}] ", time);
  appendEscaped(out, line);
}

std::string escapeControls(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

}  // namespace trainer

#include "content/JsonPosition.h"

#include <cctype>

namespace trainer::content {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// A forward-only walk over text already known to parse; on anything unexpected it gives up.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos = 0;

  bool atEnd() const { return pos >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos]; }

  void skipSpace() {
    while (!atEnd() && std::isspace(static_cast<unsigned char>(text_[pos]))) ++pos;
  }

  // Reads a string at pos, decoding the common escapes; false when there is none.
  bool readString(std::string& out) {
    if (peek() != '"') return false;
    ++pos;
    out.clear();
    while (!atEnd()) {
      const char c = text_[pos++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) return false;
      const char e = text_[pos++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (pos + 4 > text_.size()) return false;
          const unsigned code =
              static_cast<unsigned>(std::stoul(std::string(text_.substr(pos, 4)), nullptr, 16));
          pos += 4;
          // Keys outside ASCII are compared byte for byte only as far as ASCII goes.
          out += code < 0x80 ? static_cast<char>(code) : '?';
          break;
        }
        default:
          out += e;
      }
    }
    return false;
  }

  bool skipValue() {
    skipSpace();
    const char c = peek();
    if (c == '"') {
      std::string ignored;
      return readString(ignored);
    }
    if (c == '{' || c == '[') {
      int depth = 0;
      while (!atEnd()) {
        const char d = text_[pos];
        if (d == '"') {
          std::string ignored;
          if (!readString(ignored)) return false;
          continue;
        }
        ++pos;
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    const std::size_t start = pos;
    while (!atEnd() && text_[pos] != ',' && text_[pos] != '}' && text_[pos] != ']' &&
           !std::isspace(static_cast<unsigned char>(text_[pos])))
      ++pos;
    return pos > start;
  }

 private:
  std::string_view text_;
};

bool isIndex(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Offset of the value (or of the key of the last member) that the steps lead to.
std::size_t find(std::string_view text, const std::vector<std::string>& steps) {
  Scanner s(text);
  s.skipSpace();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    s.skipSpace();
    if (s.peek() == '{') {
      ++s.pos;
      std::string key;
      for (;;) {
        s.skipSpace();
        const std::size_t keyStart = s.pos;
        if (!s.readString(key)) return kNone;
        s.skipSpace();
        if (s.peek() != ':') return kNone;
        ++s.pos;
        s.skipSpace();
        if (key == steps[i]) {
          if (last) return keyStart;
          break;
        }
        if (!s.skipValue()) return kNone;
        s.skipSpace();
        if (s.peek() != ',') return kNone;
        ++s.pos;
      }
    } else if (s.peek() == '[') {
      if (!isIndex(steps[i])) return kNone;
      const std::size_t wanted = std::stoul(steps[i]);
      ++s.pos;
      for (std::size_t k = 0;; ++k) {
        s.skipSpace();
        if (s.peek() == ']') return kNone;
        if (k == wanted) break;
        if (!s.skipValue()) return kNone;
        s.skipSpace();
        if (s.peek() != ',') return kNone;
        ++s.pos;
      }
      s.skipSpace();
      if (last) return s.pos;
    } else {
      return kNone;
    }
  }
  return s.pos;
}

}  // namespace

TextPosition positionOf(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  TextPosition p{1, 1};
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

std::vector<std::string> pointerSteps(std::string_view pointer) {
  std::vector<std::string> steps;
  if (pointer.empty()) return steps;
  std::size_t start = pointer.front() == '/' ? 1 : 0;
  for (;;) {
    const std::size_t slash = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, slash == kNone ? kNone : slash - start);
    std::string step;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size()) {
        step += raw[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        step += raw[i];
      }
    }
    steps.push_back(std::move(step));
    if (slash == kNone) break;
    start = slash + 1;
  }
  return steps;
}

std::string pointerStep(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

TextPosition locate(std::string_view text, std::string_view pointer) {
  const std::size_t offset = find(text, pointerSteps(pointer));
  if (offset == kNone) return {};
  return positionOf(text, offset);
}

}  // namespace trainer::content

/*
 * Finds places in raw JSON text without building a document, so that messages can point to a line
 * and column. `locate` splits a pointer into steps, lets a forward-only scanner follow them to a
 * byte offset and converts that offset to a position. `structureProblem` drives the same scanner
 * with its own stack of open containers and stops at the first duplicate key, number out of range
 * or container nested too deep. A walk that meets something unexpected ends without a result and
 * reports no error of its own.
 */
#include "content/JsonPosition.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

namespace trainer::content {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// A forward-only walk over text already known to parse; on anything unexpected it gives up.
class Scanner {
 public:
  // Keeps only a view, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  // Public because callers step over punctuation themselves and keep earlier values of it as
  // offsets.
  std::size_t pos = 0;

  bool atEnd() const { return pos >= text_.size(); }
  // The '\0' at the end matches no JSON punctuation, so callers can compare without a bounds
  // check.
  char peek() const { return atEnd() ? '\0' : text_[pos]; }

  void skipSpace() {
    while (!atEnd() && std::isspace(static_cast<unsigned char>(text_[pos]))) ++pos;
  }

  // Reads a string at pos, decoding the common escapes; false when there is none.
  bool readString(std::string& out) {
    // On success pos ends just past the closing quote. On failure it may stay inside the string,
    // with `out` half filled.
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
          std::uint32_t code = 0;
          if (!readHex4(code)) return false;
          // A high surrogate followed by a low one is one character; a lone one stands as it is.
          if (code >= 0xd800 && code < 0xdc00 && text_.substr(pos, 2) == "\\u") {
            const std::size_t before = pos;
            pos += 2;
            std::uint32_t low = 0;
            if (readHex4(low) && low >= 0xdc00 && low < 0xe000)
              code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            else
              pos = before;
          }
          appendUtf8(out, code);
          break;
        }
        // A quote, a backslash and a slash stand for themselves after the backslash.
        default:
          out += e;
      }
    }
    return false;
  }

  // Moves pos just past one value of whatever kind, leading space included.
  bool skipValue() {
    skipSpace();
    const char c = peek();
    if (c == '"') {
      std::string ignored;
      return readString(ignored);
    }
    if (c == '{' || c == '[') {
      // One counter serves both kinds of bracket, which is enough for text that parses: in
      // {"a":[1]} it runs 1, 2, 1, 0.
      int depth = 0;
      while (!atEnd()) {
        const char d = text_[pos];
        // Strings are read whole, so that a bracket inside one is not counted.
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
    // A number, true, false or null runs up to the next delimiter. An empty run is a failure, so
    // success means that pos has moved.
    const std::size_t start = pos;
    while (!atEnd() && text_[pos] != ',' && text_[pos] != '}' && text_[pos] != ']' &&
           !std::isspace(static_cast<unsigned char>(text_[pos])))
      ++pos;
    return pos > start;
  }

 private:
  bool readHex4(std::uint32_t& code) {
    if (pos + 4 > text_.size()) return false;
    const char* first = text_.data() + pos;
    const auto [end, ec] = std::from_chars(first, first + 4, code, 16);
    // from_chars stops quietly at the first character that is no hex digit, so the end must be
    // compared too; pos moves only when all four digits are good.
    if (ec != std::errc() || end != first + 4) return false;
    pos += 4;
    return true;
  }

  // The lead byte holds the top bits and each later byte six more: 0x20ac becomes e2 82 ac.
  static void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  std::string_view text_;
};

// Needed before from_chars, which would read "1a" as 1.
bool isIndex(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Offset of the value (or of the key of the last member) that the steps lead to.
std::size_t find(std::string_view text, const std::vector<std::string>& steps) {
  // With no steps the result is the start of the root value.
  Scanner s(text);
  s.skipSpace();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool last = i + 1 == steps.size();
    s.skipSpace();
    if (s.peek() == '{') {
      ++s.pos;
      std::string key;
      // Members are skipped until the key matches. The end of the object needs no test of its own:
      // a '}' is neither a key nor a comma, so it gives kNone.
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
          // pos now stands at the member's value, where the next step goes on.
          break;
        }
        if (!s.skipValue()) return kNone;
        s.skipSpace();
        if (s.peek() != ',') return kNone;
        ++s.pos;
      }
    } else if (s.peek() == '[') {
      std::size_t wanted = 0;
      const std::string& step = steps[i];
      if (!isIndex(step) || std::from_chars(step.data(), step.data() + step.size(), wanted).ec != std::errc())
        return kNone;
      ++s.pos;
      // Step "2" in [5, 6, 7] skips two values and stops at the 7; an index past the end meets ']'
      // and gives kNone.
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
  // The empty pointer names the whole document and has no steps, while "/" has one empty step.
  if (pointer.empty()) return steps;
  std::size_t start = pointer.front() == '/' ? 1 : 0;
  for (;;) {
    const std::size_t slash = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, slash == kNone ? kNone : slash - start);
    std::string step;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Escapes are decoded after the split, so a decoded slash separates nothing, and in one
      // pass, so "~01" becomes "~1" and not a slash.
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

// The reverse of the decoding in `pointerSteps`: "a/b~" becomes "a~1b~0".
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

std::optional<StructureProblem> structureProblem(std::string_view text, std::size_t maxDepth) {
  // One open object or list. An explicit stack of these replaces recursion, so deep nesting uses
  // no call stack.
  struct Frame {
    bool object = false;
    std::size_t index = 0;  // of the array element being read
    std::string key;        // of the object member being read
    std::unordered_set<std::string> keys;
  };
  std::vector<Frame> stack;
  // Built only when a problem is found, from the current key or index of each open container.
  const auto pointer = [&stack] {
    std::string out;
    for (const Frame& f : stack) out += "/" + (f.object ? pointerStep(f.key) : std::to_string(f.index));
    return out;
  };
  Scanner s(text);
  // Reads the key of a member and its colon; a problem when the object has it already.
  std::optional<StructureProblem> problem;
  // Returns false for a malformed member too, but then `problem` stays empty; callers return
  // `problem` in both cases.
  const auto member = [&]() -> bool {
    s.skipSpace();
    const std::size_t at = s.pos;
    Frame& f = stack.back();
    if (!s.readString(f.key)) return false;
    // f.key already holds the repeated key here, so the pointer ends in it.
    if (!f.keys.insert(f.key).second) {
      problem = StructureProblem{at, pointer(), "the key '" + f.key + "' appears twice in one object"};
      return false;
    }
    s.skipSpace();
    if (s.peek() != ':') return false;
    ++s.pos;
    return true;
  };

  for (;;) {
    // A value.
    s.skipSpace();
    const char c = s.peek();
    if (c == '{' || c == '[') {
      // The new container is not on the stack yet: with maxDepth 2, the third bracket of [[[ is
      // the one reported, at /0/0.
      if (stack.size() >= maxDepth)
        return StructureProblem{s.pos, pointer(),
                                "objects and lists nest deeper than " + std::to_string(maxDepth) + " levels"};
      ++s.pos;
      stack.emplace_back().object = c == '{';
      s.skipSpace();
      if (s.peek() != (c == '{' ? '}' : ']')) {
        // The first key is read here and later ones after their comma, so each turn of the outer
        // loop starts at a value.
        if (c == '{' && !member()) return problem;
        continue;
      }
      ++s.pos;
      stack.pop_back();
    } else if (c == '"') {
      std::string ignored;
      if (!s.readString(ignored)) return std::nullopt;
    } else {
      const std::size_t start = s.pos;
      if (!s.skipValue()) return std::nullopt;
      if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
        const std::string number(text.substr(start, s.pos - start));
        // strtod gives infinity for 1e999, while a number too small, such as 1e-999, is let
        // through.
        if (std::isinf(std::strtod(number.c_str(), nullptr)))
          return StructureProblem{start, pointer(), "the number " + number + " is out of range"};
      }
    }
    // What follows a value: the next member or element, or the end of one or more containers.
    for (;;) {
      // The outermost value is complete; text after it is not looked at.
      if (stack.empty()) return std::nullopt;
      s.skipSpace();
      const char d = s.peek();
      if (d == ',') {
        ++s.pos;
        if (stack.back().object) {
          if (!member()) return problem;
        } else {
          ++stack.back().index;
        }
        break;
      }
      // A wrong closing bracket is a syntax error, which is left to the parser to report.
      if (d != (stack.back().object ? '}' : ']')) return std::nullopt;
      ++s.pos;
      stack.pop_back();
    }
  }
}

TextPosition locate(std::string_view text, std::string_view pointer) {
  const std::size_t offset = find(text, pointerSteps(pointer));
  if (offset == kNone) return {};
  return positionOf(text, offset);
}

}  // namespace trainer::content

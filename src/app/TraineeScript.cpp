/*
 * Turns the text of a trainee script into typed commands and collects an error for each line that
 * fails, so one pass reports them all. loadTraineeScript vets and reads the file,
 * parseTraineeScript cuts it into lines, and a new LineParser for each command line picks a
 * handler by the first word. The handlers eat arguments from the front of one shared view of the
 * line. An argument reader that returns nullopt with an empty error found nothing there; with a
 * filled error it found something malformed, and the callers rely on that difference.
 */
#include "app/TraineeScript.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/Log.h"

namespace trainer::app {

namespace {

// The refusal in loadTraineeScript spells this limit out as 8 MB, so the two change together.
constexpr std::uintmax_t kMaxScriptBytes = 8 * 1024 * 1024;

using Kind = TraineeCommand::Kind;

// Dropping '\r' lets files with CRLF line ends parse like the others. The result is a view into
// the same text, not a copy.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// An argument in double quotes may hold spaces; \" \\ and \n are its escapes.
std::optional<std::string> readQuoted(std::string_view& rest, std::string& error) {
  std::string out;
  // The caller has checked that rest begins with a quote, so reading starts just after it.
  std::size_t i = 1;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') break;
    // A backslash that is the last character has nothing to escape; it is kept as text, and the
    // loop then ends in the missing-quote error.
    if (c == '\\' && i + 1 < rest.size()) {
      const char e = rest[++i];
      if (e == 'n')
        out += '\n';
      else if (e == '"' || e == '\\')
        out += e;
      else {
        error = fmt::format("unknown escape \\{} in a quoted argument", e);
        return std::nullopt;
      }
      continue;
    }
    out += c;
  }
  if (i >= rest.size()) {
    error = "a quoted argument has no closing quote";
    return std::nullopt;
  }
  // `rest` moves on only after success. No blank is needed after the closing quote: "a"b leaves b
  // as the next argument.
  rest = trim(rest.substr(i + 1));
  return out;
}

// One argument: a quoted string or a run of non-blank characters. Empty optional with `error`
// left empty when there is none.
std::optional<std::string> nextToken(std::string_view& rest, std::string& error) {
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  if (rest.front() == '"') return readQuoted(rest, error);
  // A quote counts only at the front of an argument; further in, as in a"b, it is an ordinary
  // character.
  const auto end = rest.find_first_of(" \t");
  std::string out(rest.substr(0, end));
  rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
  return out;
}

// \n and \\ in an unquoted text argument.
std::string unescapeText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Consuming the pair together keeps an escaped backslash from joining the next letter: two
    // backslashes and an n give one backslash and an n, not a line break. Other escapes stay as
    // written here, whereas a quoted argument refuses them.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == '\\')) {
      out += s[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The rest of the line as one argument: a quoted string alone, or the text as written (paths
// and scene names may hold spaces).
std::optional<std::string> restArgument(std::string_view rest, bool textEscapes, std::string& error) {
  // The callers' views may still begin with the blanks that part the argument from the word before
  // it.
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  if (rest.front() == '"') {
    auto quoted = readQuoted(rest, error);
    // readQuoted has moved rest past the closing quote, so whatever is left is stray text.
    if (quoted && !rest.empty()) {
      error = fmt::format("unexpected text after the quoted argument: \"{}\"", rest);
      return std::nullopt;
    }
    return quoted;
  }
  // textEscapes matters only for unquoted text; a quoted argument has had its escapes resolved
  // already.
  return textEscapes ? unescapeText(rest) : std::string(rest);
}

std::optional<double> parseSeconds(const std::string& s) {
  if (s.empty()) return std::nullopt;
  // strtod reports a range error through errno but does not clear it on success, so an old value
  // would fail a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole argument must be used up: "1.5" passes, "2s" stops before the s and is refused, and
  // so are "-1", "inf" and "nan".
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

// Parses the arguments of one command line into the command and error it was given by reference;
// both must outlive it. Since rest_ shrinks as arguments are read, an instance serves for a single
// parse. After a false return the command may be partly filled and should be dropped.
class LineParser {
 public:
  LineParser(std::string_view rest, TraineeCommand& command, std::string& error)
      : rest_(rest), command_(command), error_(error) {}

  bool parse(std::string_view word) {
    if (word == "wait") return parseWait();
    if (word == "click") return pathOnly(Kind::Click);
    if (word == "toggle") return pathOnly(Kind::Toggle);
    if (word == "type") return restOnly(Kind::Type, true, "the text to type");
    if (word == "scene") return restOnly(Kind::Scene, false, "a scene name");
    if (word == "expect-pref") return parseExpect(Kind::ExpectPref, "a key", "the expected value");
    if (word == "expect-text") return parseExpect(Kind::ExpectText, "an object path", "the expected text");
    if (word == "headset") return parseChoice(Kind::Headset, {"on", "off"}, command_.on);
    if (word == "remote") return parseRemote();
    if (word == "active-remote") return parseActiveRemote();
    if (word == "aim") return parseAim();
    if (word == "point") return pathOnly(Kind::Point);
    if (word == "touchpad") return parseChoice(Kind::Touchpad, {"down", "up"}, command_.on);
    if (word == "end") {
      command_.kind = Kind::End;
      return noMore();
    }
    error_ = fmt::format(
        "unknown command \"{}\"; the commands: wait, click, toggle, type, scene, expect-pref, expect-text, "
        "headset, remote, active-remote, aim, point, touchpad, end",
        word);
    return false;
  }

 private:
  // Keeps an error that the argument reader has already set, such as an unclosed quote, since that
  // says more than "missing". It returns false so that handlers can return its result directly.
  bool missing(const char* what) {
    if (error_.empty()) error_ = fmt::format("missing {}", what);
    return false;
  }
  bool noMore() {
    if (trim(rest_).empty()) return true;
    error_ = fmt::format("unexpected text \"{}\"", trim(rest_));
    return false;
  }

  bool parseWait() {
    command_.kind = Kind::Wait;
    auto token = nextToken(rest_, error_);
    if (!token) return missing("the seconds to wait");
    auto seconds = parseSeconds(*token);
    if (!seconds) {
      error_ = fmt::format("\"{}\" is not a number of seconds", *token);
      return false;
    }
    command_.seconds = *seconds;
    return noMore();
  }

  bool pathOnly(Kind kind) { return restOnly(kind, false, "an object path"); }

  // The argument takes up the whole rest of the line, so there is no noMore check. A quoted empty
  // string is treated as missing.
  bool restOnly(Kind kind, bool textEscapes, const char* what) {
    command_.kind = kind;
    auto arg = restArgument(rest_, textEscapes, error_);
    if (!arg || arg->empty()) return missing(what);
    command_.target = *arg;
    return true;
  }

  // The first argument ends at a blank unless it is quoted, so an object path with spaces needs
  // quotes here, unlike in click or toggle.
  bool parseExpect(Kind kind, const char* first, const char* second) {
    command_.kind = kind;
    auto target = nextToken(rest_, error_);
    if (!target || target->empty()) return missing(first);
    command_.target = *target;
    auto value = restArgument(rest_, kind == Kind::ExpectText, error_);
    // Only a missing value is refused, not an empty one: expect-pref key "" asks for an empty
    // value.
    if (!value) return missing(second);
    command_.value = *value;
    return true;
  }

  bool parseChoice(Kind kind, std::pair<const char*, const char*> words, bool& first) {
    command_.kind = kind;
    auto token = nextToken(rest_, error_);
    // The formatted text is a temporary that lives until the end of this statement; missing copies
    // it into error_ before then.
    if (!token) return missing(fmt::format("{} or {}", words.first, words.second).c_str());
    if (*token != words.first && *token != words.second) {
      error_ = fmt::format("expected {} or {}, not \"{}\"", words.first, words.second, *token);
      return false;
    }
    // `first` refers to the command's own field, so the first word of the pair sets it true and
    // the second sets it false.
    first = *token == words.first;
    return noMore();
  }

  bool parseRemote() {
    command_.kind = Kind::Remote;
    auto side = nextToken(rest_, error_);
    if (!side) return missing("left or right");
    if (*side != "left" && *side != "right") {
      error_ = fmt::format("expected left or right, not \"{}\"", *side);
      return false;
    }
    command_.left = *side == "left";
    // The side is consumed by now, so the shared choice parser reads the second word: "remote left
    // off" gives left = true and on = false.
    return parseChoice(Kind::Remote, {"on", "off"}, command_.on);
  }

  bool parseActiveRemote() {
    command_.kind = Kind::ActiveRemote;
    auto token = nextToken(rest_, error_);
    if (!token) return missing("none, left, right or touchpad");
    if (*token == "none")
      command_.controller = ControllerId::None;
    else if (*token == "left")
      command_.controller = ControllerId::LeftRemote;
    else if (*token == "right")
      command_.controller = ControllerId::RightRemote;
    else if (*token == "touchpad")
      command_.controller = ControllerId::Touchpad;
    else {
      error_ = fmt::format("expected none, left, right or touchpad, not \"{}\"", *token);
      return false;
    }
    return noMore();
  }

  bool parseAim() {
    command_.kind = Kind::Aim;
    // One path is the target. With two, the first turns out to be the anchor, so its place is
    // settled only after looking for a second.
    auto first = nextToken(rest_, error_);
    if (!first || first->empty()) return missing("an object path");
    auto second = nextToken(rest_, error_);
    // A nullopt second path is fine when nothing follows, but not when a quote was malformed; only
    // error_ tells the two apart.
    if (!error_.empty()) return false;
    if (second) {
      command_.anchor = *first;
      command_.target = *second;
    } else {
      command_.target = *first;
    }
    return noMore();
  }

  std::string_view rest_;
  TraineeCommand& command_;
  std::string& error_;
};

}  // namespace

TraineeScript parseTraineeScript(std::string_view text, std::string name, std::vector<ScriptError>& errors) {
  TraineeScript script;
  script.name = std::move(name);
  int lineNo = 0;
  std::size_t pos = 0;
  // With <=, a text that ends in a newline yields one last blank line, which is skipped. Setting
  // pos to end + 1 passes the size after the last line and ends the loop: "a\nb" is read at 0 and
  // 2, then pos is 4.
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    // Counted before blank lines and comments are skipped, so the numbers match those an editor
    // shows.
    ++lineNo;
    const std::string_view line = trim(raw);
    // A '#' begins a comment only as the first non-blank character; later in a line it belongs to
    // the argument.
    if (line.empty() || line.front() == '#') continue;

    const auto wordEnd = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, wordEnd);
    const std::string_view rest =
        wordEnd == std::string_view::npos ? std::string_view{} : line.substr(wordEnd);
    TraineeCommand command;
    command.line = lineNo;
    command.source = std::string(line);
    std::string error;
    // A failed line adds an error but no command, so the returned script can be incomplete; the
    // caller has to look at `errors` before running it.
    if (LineParser(rest, command, error).parse(word))
      script.commands.push_back(std::move(command));
    else
      errors.push_back({lineNo, std::move(error)});
  }
  return script;
}

TraineeScript loadTraineeScript(const std::string& path, std::vector<ScriptError>& errors) {
  const auto unreadable = [&](std::string_view why) {
    errors.push_back({0, why.empty() ? std::string("cannot read the trainee script")
                                     : fmt::format("cannot read the trainee script: {}", why)});
    TraineeScript none;
    none.name = path;
    return none;
  };
  // Not a FIFO, which would block, nor a device, which may never end.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A status that could not be read also counts as not existing, so both cases get the general
  // message.
  if (!std::filesystem::exists(status)) return unreadable("");
  if (!std::filesystem::is_regular_file(status)) return unreadable("it is not a plain file");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxScriptBytes) return unreadable("it is larger than 8 MB");
  std::ifstream in(path, std::ios::binary);
  // `ec` comes from file_size above; a size that could not be read is refused, since the limit was
  // then not checked.
  if (ec || !in) return unreadable("");
  std::ostringstream text;
  text << in.rdbuf();
  return parseTraineeScript(text.str(), path, errors);
}

std::string formatScriptError(const std::string& name, const ScriptError& error) {
  if (error.line <= 0) return escapeControls(fmt::format("{}: {}", name, error.message));
  return escapeControls(fmt::format("{}:{}: {}", name, error.line, error.message));
}

}  // namespace trainer::app

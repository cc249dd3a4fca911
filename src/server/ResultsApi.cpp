/*
 * Serves the HTTP addresses under /api: sites post runs and recordings, and trainers list, read,
 * export, count and delete them. handle picks the address and checks the method; the two posts
 * then go by the ingest key, while the other addresses must pass the trainer check before the
 * store is touched. Parameters are read by shared helpers that fill an error text, which the
 * handlers return as a 400. Exceptions that reach handle become a 503 or 500 in fault, but the CSV
 * is produced by a callback that runs after handle has returned, so it deals with its own.
 */
#include "server/ResultsApi.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "native/Secrets.h"
#include "server/Form.h"
#include "server/RunForm.h"

namespace trainer::server {

namespace {

using native::HttpHeader;
using native::HttpRequest;
using native::HttpResponse;
using json = nlohmann::json;

// handle both recognises a recording's address by this suffix and cuts it off again to get the
// run's id.
constexpr std::string_view kRecordingSuffix = "/recording";

// Compares without regard to letter case, as header names and media types need. The casts matter:
// std::tolower is undefined for negative values, which a plain char above 127 can be.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Gives the first header of that name. A missing header and an empty one look alike to the caller,
// and the view points into `request`.
std::string_view headerOf(const HttpRequest& request, std::string_view name) {
  for (const HttpHeader& h : request.headers)
    if (sameText(h.name, name)) return h.value;
  return {};
}

HttpResponse jsonAnswer(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json"});
  r.headers.push_back({"Cache-Control", "no-store"});
  // Stored text is checked UTF-8, but a message may quote what a sender wrote.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

HttpResponse problem(int status, std::string message) { return jsonAnswer(status, json{{"error", message}}); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "application/x-www-form-urlencoded", with at most a UTF-8 charset.
bool formContentType(std::string_view type) {
  // Without a semicolon, substr(0, npos) takes the whole text. A missing header arrives here as an
  // empty view and is refused, so a post must state its type.
  const auto semicolon = type.find(';');
  if (!sameText(trim(type.substr(0, semicolon)), "application/x-www-form-urlencoded")) return false;
  if (semicolon == std::string_view::npos) return true;
  // Everything after the first semicolon is read as one parameter. "charset=utf-8; x=1" therefore
  // has the charset "utf-8; x=1" and is refused, while a bare trailing semicolon passes.
  std::string_view param = trim(type.substr(semicolon + 1));
  if (param.empty()) return true;
  const auto eq = param.find('=');
  if (eq == std::string_view::npos || !sameText(trim(param.substr(0, eq)), "charset")) return false;
  std::string_view charset = trim(param.substr(eq + 1));
  // The size test keeps a lone quote character from being taken for both the opening and the
  // closing one.
  if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
    charset = charset.substr(1, charset.size() - 2);
  return sameText(charset, "utf-8");
}

// The run's identity as a sender writes it: letters, digits and "-_.~", at most 128 of them.
bool validKey(std::string_view key) {
  if (key.empty() || key.size() > 128) return false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '~')
      return false;
  return true;
}

// The query's parameters, each at most once and each one of `allowed`.
bool readQuery(std::string_view query, std::initializer_list<std::string_view> allowed,
               std::map<std::string, std::string, std::less<>>& out, std::string& error) {
  FormFields fields;
  // parseForm leaves its reason in `error`, which is then extended in place to say that the query,
  // not a body, was at fault.
  if (!parseForm(query, 32, fields, error)) {
    error = "the query string is not well formed: " + error;
    return false;
  }
  for (auto& [name, value] : fields) {
    // An unknown name is refused rather than ignored, so a misspelt filter cannot quietly return
    // unfiltered runs. The message lists the names this address knows.
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      std::string known;
      for (std::string_view a : allowed) known += (known.empty() ? "" : ", ") + std::string(a);
      error = fmt::format("unknown query parameter {} (known: {})", shownText(name), known);
      return false;
    }
    out.emplace(std::move(name), std::move(value));
  }
  return true;
}

// Reads exactly `count` decimal digits starting at `from`: digits("2026-03-01", 5, 2, m) sets m to
// 3. Signs and spaces fail. `out` may hold a partial number after a failure, so it counts only
// when true is returned.
bool digits(std::string_view s, std::size_t from, std::size_t count, int& out) {
  if (from + count > s.size()) return false;
  out = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD" (a whole day, UTC) or "YYYY-MM-DDTHH:MM:SSZ"; for a day, `endOfDay` gives the
// first moment after it.
std::optional<std::int64_t> readMoment(std::string_view text, bool endOfDay) {
  int y, m, d, hh = 0, mm = 0, ss = 0;
  // The length test must stand before text[4] and text[7] are read; the digits call ahead of it
  // checks its own range. The longer form is likewise indexed only after its size is known to be
  // 20.
  if (!digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, m) ||
      text[7] != '-' || !digits(text, 8, 2, d))
    return std::nullopt;
  const bool day = text.size() == 10;
  if (!day && (text.size() != 20 || text[10] != 'T' || !digits(text, 11, 2, hh) || text[13] != ':' ||
               !digits(text, 14, 2, mm) || text[16] != ':' || !digits(text, 17, 2, ss) || text[19] != 'Z'))
    return std::nullopt;
  using namespace std::chrono;
  // The local `day` hides the chrono type of that name, hence the full qualification here.
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                            std::chrono::day{static_cast<unsigned>(d)}};
  // date.ok() refuses days the calendar lacks, such as 2026-02-30. The limit of 59 seconds also
  // refuses a leap second written as 60.
  if (!date.ok() || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  sys_days days{date};
  // As an end, "2026-03-01" becomes 2026-03-02T00:00:00Z. A text with a time is taken as it
  // stands, whatever `endOfDay` says.
  if (day && endOfDay) days += std::chrono::days{1};
  const auto moment = days + hours{hh} + minutes{mm} + seconds{ss};
  return duration_cast<milliseconds>(moment.time_since_epoch()).count();
}

// The run filter of a read request's parameters.
bool readFilter(const std::map<std::string, std::string, std::less<>>& params, RunFilter& filter,
                std::string& error) {
  if (auto it = params.find("module"); it != params.end()) {
    // A misspelt module is an error here, where otherwise it would look like a module without
    // runs.
    if (!moduleForm(it->second)) {
      error = fmt::format("unknown module {}", shownText(it->second));
      return false;
    }
    filter.module = it->second;
  }
  if (auto it = params.find("initials"); it != params.end()) filter.initials = it->second;
  for (const char* name : {"from", "to"}) {
    auto it = params.find(name);
    if (it == params.end()) continue;
    // The first letter tells the two names apart: "to" asks for the end of a day and fills
    // `until`, "from" asks for its start and fills `from`.
    const auto moment = readMoment(it->second, name[0] == 't');
    if (!moment) {
      error = fmt::format("parameter {} is {}, not a date (2026-03-01) or a UTC time (2026-03-01T09:30:00Z)",
                          name, shownText(it->second));
      return false;
    }
    (name[0] == 'f' ? filter.from : filter.until) = *moment;
  }
  return true;
}

// An absent parameter is fine and leaves the caller's default in `out`, which is written only once
// the value has passed the checks.
bool readCount(const std::map<std::string, std::string, std::less<>>& params, const char* name,
               std::int64_t low, std::int64_t high, std::int64_t& out, std::string& error) {
  auto it = params.find(name);
  if (it == params.end()) return true;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
  // The whole text must be the number: "12x" stops early, "+5" and an empty text do not parse, and
  // a number too large for 64 bits sets `ec`.
  if (ec != std::errc() || end != it->second.data() + it->second.size() || value < low || value > high) {
    error = fmt::format("parameter {} is {}, not a whole number from {} to {}", name, shownText(it->second),
                        low, high);
    return false;
  }
  out = value;
  return true;
}

// The fields a run shows both in a list and on its own; `one` adds the answers and the rest to
// this object.
json runJson(const StoredRun& run) {
  return json{{"id", run.id},           {"run", run.key},
              {"module", run.module},   {"initials", run.initials},
              {"score", run.score},     {"time", run.time},
              {"seconds", run.seconds}, {"received_at", isoTime(run.receivedAt)}};
}

// The CSV's columns after the common ones: each included module's answers and counts.
struct CsvColumn {
  std::string_view header;
  std::string_view field;
};

// With an empty module the columns of all forms follow one another in form order. An answer is
// headed by its question but looked up by its field name; a count uses its field name for both.
std::vector<CsvColumn> extraColumns(std::string_view module) {
  std::vector<CsvColumn> out;
  for (const ModuleForm& form : moduleForms()) {
    if (!module.empty() && form.module != module) continue;
    for (const RunField& f : form.fields) {
      if (f.kind == RunField::Kind::Answer) out.push_back({f.question, f.name});
      if (f.kind == RunField::Kind::Count) out.push_back({f.name, f.name});
    }
  }
  return out;
}

// Appends `text` as one CSV cell: quoted when it holds a separator, a quote or a line break, and
// with a leading quote when a spreadsheet would run it as a formula.
void appendCell(std::string& out, std::string_view text, bool neutralise) {
  // With `neutralise`, =1+1 becomes "'=1+1": the apostrophe makes a spreadsheet show the text
  // instead of computing it. A value such as -5 gets the same treatment, so callers write real
  // numbers without this function.
  const bool formula = neutralise && !text.empty() &&
                       (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r');
  const bool quote = formula || text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    out += text;
    return;
  }
  out.push_back('"');
  if (formula) out.push_back('\'');
  // A quote inside a quoted cell is doubled, as CSV readers expect: a"b becomes "a""b".
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// A stored form value decoded into `out`; the form was checked when it was taken.
void decodeStored(std::string_view text, std::string& out) {
  out.clear();
  // Setting bit 0x20 folds A-F onto a-f, so %4A and %4a both give 74, the letter J. The result
  // means something only for real hex digits, which the check at intake has to ensure.
  auto hex = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // Reading i + 2 needs two characters after the percent sign; a sign nearer the end is copied
      // as it is.
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

// The name and the still encoded value of each field of a stored form.
void splitStored(std::string_view form, std::vector<std::pair<std::string_view, std::string_view>>& out) {
  out.clear();
  while (!form.empty()) {
    const auto amp = form.find('&');
    const std::string_view field = form.substr(0, amp);
    const auto eq = field.find('=');
    out.emplace_back(field.substr(0, eq),
                     eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    form.remove_prefix(amp + 1);
  }
}

// The run a post belongs to (the query's `run`), once the site's ingest key allows the post;
// otherwise the refusal. `what` names what is sent, for the 403's message.
std::optional<HttpResponse> sentIdentity(const HttpRequest& request, TrainerAuth& auth, std::string_view what,
                                         std::string& runKey) {
  std::map<std::string, std::string, std::less<>> params;
  std::string error;
  // `key` is allowed by name so that readQuery does not refuse it, but it is not read here:
  // mayIngest gets the whole request.
  if (!readQuery(request.query, {"run", "key"}, params, error)) return problem(400, error);
  // The ingest key is checked before the run's identity, so a sender without it gets a 403 whether
  // or not its identity is well formed.
  if (!auth.mayIngest(request))
    return problem(403, fmt::format("this site takes {} with its ingest key only", what));
  const auto key = params.find("run");
  if (key == params.end())
    return problem(400, "the run's identity is missing: send it as the query parameter run (?run=ID)");
  if (!validKey(key->second))
    return problem(400, "the run's identity is 1 to 128 letters, digits or '-', '_', '.', '~'");
  runKey = key->second;
  return std::nullopt;
}

}  // namespace

std::string csvCell(std::string_view text, bool neutralise) {
  std::string cell;
  appendCell(cell, text, neutralise);
  return cell;
}

// Writes milliseconds since 1970 as a UTC time with three decimals: 0 gives
// 1970-01-01T00:00:00.000Z.
std::string isoTime(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{ms}};
  // Rounding down, not towards zero, keeps the time of day positive before 1970: -1 gives
  // 1969-12-31T23:59:59.999Z. The type is written in full because the variable `days` is already
  // in scope in its own initialiser.
  const auto days = floor<std::chrono::days>(t);
  const year_month_day date{days};
  const hh_mm_ss clock{t - days};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

ResultsApi::ResultsApi(ResultsStore& store, TrainerAuth& auth, QuestionTexts texts, LogFn log)
    : store_(store), audit_(store), auth_(auth), texts_(std::move(texts)), log_(std::move(log)) {}

// An empty result means the path is not under /api, which leaves the request to the caller.
// Unknown addresses and wrong methods are answered before the trainer check, so a 404 or 405 needs
// no sign-in.
std::optional<HttpResponse> ResultsApi::handle(const HttpRequest& request) {
  const std::string_view path = request.path;
  if (path != "/api" && !path.starts_with("/api/")) return std::nullopt;
  const bool read = request.method == "GET" || request.method == "HEAD";
  auto refuseMethod = [](const char* allow) {
    HttpResponse r = problem(405, fmt::format("this address takes {} only", allow));
    r.headers.push_back({"Allow", allow});
    return r;
  };
  try {
    const bool oneRun = path.starts_with("/api/runs/");
    const bool ofRecording = oneRun && path.ends_with(kRecordingSuffix);
    if (path == "/api/runs") {
      // Posts leave here, ahead of the trainer check below, because a site sends them under its
      // ingest key and has no trainer behind it.
      if (request.method == "POST") return ingest(request);
      if (!read) return refuseMethod("GET, HEAD, POST");
    } else if (path == "/api/recordings") {
      if (request.method == "POST") return ingestRecording(request);
      return refuseMethod("POST");
    } else if (ofRecording) {
      // This case must come before the one for a single run, whose prefix it shares; otherwise
      // DELETE would be let through for a recording's address.
      if (!read) return refuseMethod("GET, HEAD");
    } else if (oneRun) {
      if (!read && request.method != "DELETE") return refuseMethod("GET, HEAD, DELETE");
    } else if (path == "/api/runs.csv" || path == "/api/questions" || path == "/api/spreads" ||
               path == "/api/audit") {
      if (!read) return refuseMethod("GET, HEAD");
    } else {
      return problem(404, "no such address in the results service");
    }
    // The second argument tells the check whether the request changes something. The outcome holds
    // either a refusal, sent as it is, or the trainer's name, which remove passes on for the
    // audit.
    TrainerAuth::Outcome who = auth_.trainer(request, !read);
    if (auto* refusal = std::get_if<HttpResponse>(&who)) return std::move(*refusal);
    if (path == "/api/runs") return list(request);
    if (path == "/api/runs.csv") return csv(request);
    if (path == "/api/questions") return questions(request);
    if (path == "/api/spreads") return spreads(request);
    if (path == "/api/audit") return auditPage(request);
    // The fixed addresses have returned by now, so the path starts with /api/runs/.
    // "/api/runs/7/recording" leaves "7/recording", and cutting the suffix leaves "7".
    std::string_view id = path.substr(std::string_view("/api/runs/").size());
    if (ofRecording) return recording(id.substr(0, id.size() - kRecordingSuffix.size()));
    if (request.method == "DELETE") return remove(id, std::get<std::string>(who));
    return one(id);
  } catch (const std::exception& e) {
    return fault(e);
  }
}

// Only a database that is unavailable is worth another try, so it alone gets the 503 with
// Retry-After. The cast gives null for other exceptions, which end as a 500. The exception's own
// text goes to the log, not to the client.
HttpResponse ResultsApi::fault(const std::exception& e) {
  const auto* sql = dynamic_cast<const native::SqlError*>(&e);
  if (sql && sql->fault() == native::SqlFault::Unavailable) {
    if (log_) log_(fmt::format("Results database unavailable: {}", e.what()));
    HttpResponse r = problem(503, "the results database cannot take this now; try again shortly");
    r.headers.push_back({"Retry-After", std::to_string(kRetryAfterSeconds)});
    return r;
  }
  if (log_) log_(fmt::format("Results service fault: {}", e.what()));
  return problem(500, "the results service failed on this request");
}

// The checks run from cheap to costly: size, content type, query and key, and only then the
// parsing of the body. They sit in a lambda so that whichever answer it returns gets the header
// added below.
HttpResponse ResultsApi::ingest(const HttpRequest& request) {
  HttpResponse r = [&] {
    if (request.body.size() > kMaxRunBytes)
      return problem(413, fmt::format("a run's form is at most {} bytes", kMaxRunBytes));
    if (!formContentType(headerOf(request, "content-type")))
      return problem(415, "a run is sent as a form: Content-Type application/x-www-form-urlencoded");
    std::string runKey;
    if (auto refused = sentIdentity(request, auth_, "runs", runKey)) return *refused;
    std::string error;
    FormFields fields;
    if (!parseForm(request.body, kMaxFields, fields, error))
      return problem(400, "the form is not well formed: " + error);
    const std::optional<NewRun> run = readRunForm(fields, runKey, error);
    if (!run) return problem(400, error);
    const PutResult put = store_.put(*run);
    json body{{"id", put.id}, {"run", run->key}};
    switch (put.outcome) {
      // A new run gets 201 and its address. The same run sent again gets 200 with its id, so a
      // sender that lost the first answer can simply repeat the post. Different content under a
      // used identity gets 409.
      case PutOutcome::Stored: {
        HttpResponse stored = jsonAnswer(201, body);
        stored.headers.push_back({"Location", fmt::format("/api/runs/{}", put.id)});
        return stored;
      }
      case PutOutcome::Repeat:
        return jsonAnswer(200, body);
      case PutOutcome::Conflict:
        break;
    }
    body["error"] = "another run was kept under this identity";
    return jsonAnswer(409, body);
  }();
  // A site on another origin may send here too; the answer carries nothing but the outcome.
  r.headers.push_back({"Access-Control-Allow-Origin", "*"});
  return r;
}

// Takes a recording under the run's identity, not its numeric id, in the same order of checks as a
// run. Whether a run with that identity exists is not asked here.
HttpResponse ResultsApi::ingestRecording(const HttpRequest& request) {
  HttpResponse r = [&] {
    if (request.body.size() > kMaxRecordingBytes)
      return problem(413, fmt::format("a recording's form is at most {} bytes", kMaxRecordingBytes));
    if (!formContentType(headerOf(request, "content-type")))
      return problem(415,
                     "a recording is sent as a form: Content-Type application/x-www-form-urlencoded, its "
                     "bytes in base64 in the field recording");
    std::string runKey;
    if (auto refused = sentIdentity(request, auth_, "recordings", runKey)) return *refused;
    std::string error;
    FormFields fields;
    if (!parseForm(request.body, 1, fields, error))
      return problem(400, "the form is not well formed: " + error);
    // The names are checked after parsing, so a form with one field of another name is refused
    // too.
    if (fields.size() != 1 || fields[0].first != "recording")
      return problem(400, "the form holds one field, recording");
    const std::optional<std::string> bytes = native::base64Decode(fields[0].second);
    // Text that decodes to nothing is refused along with text that does not decode, so an empty
    // recording is not stored.
    if (!bytes || bytes->empty()) return problem(400, "the field recording is not base64");
    // The check is optional. When one is set, it returns an empty text for a recording it accepts
    // and otherwise the reason, which goes into the 422.
    if (checkRecording_)
      if (const std::string why = checkRecording_(*bytes); !why.empty())
        return problem(422, "the recording cannot be played: " + why);
    // Kept in one spelling, so a copy sent again compares equal.
    const std::string base64 = native::base64Encode(*bytes);
    // `bytes` reports the decoded size, not the length of the base64 text that is stored.
    json body{{"run", runKey}, {"bytes", bytes->size()}};
    switch (store_.putRecording(runKey, base64)) {
      case PutOutcome::Stored:
        return jsonAnswer(201, body);
      case PutOutcome::Repeat:
        return jsonAnswer(200, body);
      case PutOutcome::Conflict:
        break;
    }
    body["error"] = "another recording was kept for this run";
    return jsonAnswer(409, body);
  }();
  r.headers.push_back({"Access-Control-Allow-Origin", "*"});
  return r;
}

HttpResponse ResultsApi::list(const HttpRequest& request) {
  std::map<std::string, std::string, std::less<>> params;
  std::string error;
  RunPageQuery query;
  std::int64_t page = 1, perPage = 50;
  // The chain stops at the first step that fails, so `error` holds that step's message. readQuery
  // must come first, since the others read the map it fills.
  if (!readQuery(request.query, {"module", "initials", "from", "to", "page", "per_page", "sort", "order"},
                 params, error) ||
      !readFilter(params, query.filter, error) || !readCount(params, "page", 1, 1'000'000'000, page, error) ||
      !readCount(params, "per_page", 1, kMaxPerPage, perPage, error))
    return problem(400, error);
  if (auto it = params.find("sort"); it != params.end()) {
    // The names clients may sort by are tied to the store's own orders here, so no text from the
    // query becomes part of an ordering.
    static const std::map<std::string, RunOrder, std::less<>> orders{{"received_at", RunOrder::Received},
                                                                     {"score", RunOrder::Score},
                                                                     {"time", RunOrder::Time},
                                                                     {"initials", RunOrder::Initials},
                                                                     {"module", RunOrder::Module}};
    const auto o = orders.find(it->second);
    if (o == orders.end())
      return problem(
          400, fmt::format("parameter sort is {}, not one of received_at, score, time, initials, module",
                           shownText(it->second)));
    query.order = o->second;
  }
  if (auto it = params.find("order"); it != params.end()) {
    if (it->second != "asc" && it->second != "desc")
      return problem(400, fmt::format("parameter order is {}, not asc or desc", shownText(it->second)));
    query.descending = it->second == "desc";
  }
  query.limit = perPage;
  // Pages count from 1: page 3 with 50 per page skips 100 runs.
  query.offset = (page - 1) * perPage;
  const RunPage result = store_.runs(query);
  json runs = json::array();
  for (const StoredRun& run : result.runs) runs.push_back(runJson(run));
  return jsonAnswer(
      200, json{{"runs", std::move(runs)}, {"total", result.total}, {"page", page}, {"per_page", perPage}});
}

namespace {

// A run's id in a path: digits only, no sign, no leading '+', in range.
std::optional<std::int64_t> runId(std::string_view id) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  // Eighteen digits are at most 999,999,999,999,999,999, which fits in 64 bits. The empty test
  // must come before front() is read. from_chars takes a minus sign, so the sign of the result and
  // the first character are tested as well; "007" passes as 7.
  if (id.empty() || id.size() > 18 || ec != std::errc() || end != id.data() + id.size() || n <= 0 ||
      !std::isdigit(static_cast<unsigned char>(id.front())))
    return std::nullopt;
  return n;
}

}  // namespace

HttpResponse ResultsApi::recording(std::string_view id) {
  const std::optional<std::int64_t> n = runId(id);
  // The run is looked up first so that an unknown id and a run without a recording get different
  // messages.
  if (!n || !store_.run(*n)) return problem(404, "no run has that id");
  const std::optional<std::string> base64 = store_.recording(*n);
  if (!base64) return problem(404, "this run has no recording");
  std::optional<std::string> bytes = native::base64Decode(*base64);
  // Recordings are stored in base64 that ingestRecording wrote itself, so text that fails to
  // decode means damaged data. The throw turns it into a logged 500 in handle rather than a 404.
  if (!bytes) throw std::runtime_error(fmt::format("the recording of run {} is not base64", *n));
  HttpResponse r;
  r.status = 200;
  r.headers.push_back({"Content-Type", "application/octet-stream"});
  r.headers.push_back({"Cache-Control", "no-store"});
  r.body = std::move(*bytes);
  return r;
}

HttpResponse ResultsApi::remove(std::string_view id, const std::string& trainer) {
  const std::optional<std::int64_t> n = runId(id);
  // The deletion goes through audit_ instead of store_, with the trainer's name, so whoever adds
  // another way to delete runs should take the same path. A false result is answered like a
  // malformed id.
  if (!n || !audit_.deleteRun(*n, trainer)) return problem(404, "no run has that id");
  if (log_) log_(fmt::format("Run {} deleted by trainer {}", *n, trainer));
  HttpResponse r;
  r.status = 204;
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

HttpResponse ResultsApi::auditPage(const HttpRequest& request) {
  std::map<std::string, std::string, std::less<>> params;
  std::string error;
  std::int64_t page = 1, perPage = 50;
  if (!readQuery(request.query, {"page", "per_page"}, params, error) ||
      !readCount(params, "page", 1, 1'000'000'000, page, error) ||
      !readCount(params, "per_page", 1, kMaxPerPage, perPage, error))
    return problem(400, error);
  json entries = json::array();
  // The arguments are limit and offset, in that order. Unlike the list of runs, this answer gives
  // no total.
  for (const AuditEntry& e : audit_.entries(perPage, (page - 1) * perPage))
    entries.push_back({{"id", e.id},
                       {"at", isoTime(e.at)},
                       {"trainer", e.actor},
                       {"action", e.action},
                       {"subject", e.subject},
                       {"detail", json::parse(e.detail, nullptr, false)}});
  return jsonAnswer(200, json{{"entries", std::move(entries)}, {"page", page}, {"per_page", perPage}});
}

// Puts together what is known of one run: its common fields, its answers with their verdicts,
// whether a recording exists, and its counts.
HttpResponse ResultsApi::one(std::string_view id) {
  const std::optional<std::int64_t> n = runId(id);
  if (!n) return problem(404, "no run has that id");
  const std::optional<StoredRun> run = store_.run(*n);
  if (!run) return problem(404, "no run has that id");
  json body = runJson(*run);
  json answers = json::array();
  for (const RunAnswer& a : runAnswers(*run)) {
    const ReadRecord r = readRecord(a.question, a.record);
    json entry{{"question", a.question}, {"record", a.record}, {"chosen", r.chosen}};
    // null says that the record holds no verdict, which a reader must be able to tell from a wrong
    // answer.
    entry["right"] = r.right ? json(*r.right) : json(nullptr);
    // When the content has no panel for the question, `text` and `options` are left out, and the
    // record and chosen names still appear.
    if (auto it = texts_.find(a.question); it != texts_.end()) {
      entry["text"] = it->second.text;
      // What the trainee could have chosen, so the chosen answers are seen among the rest.
      json options = json::array();
      for (const QuestionText::Answer& o : it->second.answers)
        options.push_back({{"answer", o.name}, {"label", o.label}});
      entry["options"] = std::move(options);
    }
    answers.push_back(std::move(entry));
  }
  body["answers"] = std::move(answers);
  body["recording"] = store_.hasRecording(*n);
  const FormFields counts = runCounts(*run);
  if (!counts.empty()) {
    json c = json::object();
    // Counts are stored as text. std::stoll throws on something that is not a number, which handle
    // would answer with a 500.
    for (const auto& [name, value] : counts) c[name] = std::stoll(value);
    body["counts"] = std::move(c);
  }
  return jsonAnswer(200, body);
}

// Checks the query and opens the cursor at once, then leaves the rows to a callback that builds
// them in pieces, so a large export is not held in memory as a whole. Errors up to the return can
// still become a proper status; later ones cannot.
HttpResponse ResultsApi::csv(const HttpRequest& request) {
  std::map<std::string, std::string, std::less<>> params;
  std::string error;
  RunFilter filter;
  if (!readQuery(request.query, {"module", "initials", "from", "to"}, params, error) ||
      !readFilter(params, filter, error))
    return problem(400, error);

  struct State {
    std::unique_ptr<RunCursor> cursor;
    std::vector<CsvColumn> columns;
    // Per module, for each column, where its field stands in that module's form (-1: not there).
    std::map<std::string, std::vector<int>, std::less<>> places;
    bool headerSent = false;
    LogFn log;
    StoredRun run;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::string value;
  };
  // The callback shares ownership of this state, which keeps the cursor and the reused buffers
  // alive between calls after csv() has returned.
  auto state = std::make_shared<State>();
  state->cursor = store_.cursor(filter);
  state->columns = extraColumns(filter.module);
  for (const ModuleForm& form : moduleForms()) {
    // Each list is as long as `columns`, which the row loop relies on when it indexes it by column
    // number. For a form whose third field is the one a column shows, the entry is 2.
    std::vector<int>& place = state->places[std::string(form.module)];
    for (const CsvColumn& c : state->columns) {
      int at = -1;
      for (std::size_t i = 0; i < form.fields.size(); ++i)
        if (form.fields[i].name == c.field) at = static_cast<int>(i);
      place.push_back(at);
    }
  }
  state->log = log_;

  HttpResponse r;
  r.status = 200;
  r.headers.push_back({"Content-Type", "text/csv; charset=utf-8"});
  r.headers.push_back({"Content-Disposition", "attachment; filename=\"runs.csv\""});
  r.headers.push_back({"Cache-Control", "no-store"});
  // Each call gives the next piece, and an empty result ends the body. With no runs, the first
  // call gives the header line alone and the second one ends.
  r.stream = [state]() -> std::optional<std::string> {
    constexpr std::size_t kChunk = 64 * 1024;
    if (!state->cursor) return std::nullopt;
    std::string out;
    // The size is tested only between rows, so a piece can pass kChunk by up to one row; the extra
    // 4096 leaves room for that.
    out.reserve(kChunk + 4096);
    if (!state->headerSent) {
      out += "id,run,module,received_at,initials,score,time,seconds";
      for (const CsvColumn& c : state->columns) {
        out.push_back(',');
        appendCell(out, c.header, true);
      }
      out += "\r\n";
      state->headerSent = true;
    }
    try {
      StoredRun& run = state->run;
      while (out.size() < kChunk) {
        if (!state->cursor->next(run)) {
          state->cursor.reset();  // the snapshot and its connection go back at once
          break;
        }
        fmt::format_to(std::back_inserter(out), "{},", run.id);
        appendCell(out, run.key, true);
        out.push_back(',');
        appendCell(out, run.module, true);
        out.push_back(',');
        out += isoTime(run.receivedAt);
        out.push_back(',');
        appendCell(out, run.initials, true);
        fmt::format_to(std::back_inserter(out), ",{},", run.score);
        appendCell(out, run.time, true);
        fmt::format_to(std::back_inserter(out), ",{}", run.seconds);
        // These views point into run.fields and hold only until the next call of next(run) refills
        // it, so the row must be finished within this turn of the loop.
        splitStored(run.fields, state->fields);
        const auto place = state->places.find(run.module);
        for (std::size_t c = 0; c < state->columns.size(); ++c) {
          // The comma goes out before the field is looked for, so the `continue`s below leave an
          // empty cell and later columns stay in place.
          out.push_back(',');
          // Kept in the form's order, so a field is where its form has it; else it is looked for.
          const std::string_view name = state->columns[c].field;
          const std::pair<std::string_view, std::string_view>* field = nullptr;
          if (place != state->places.end()) {
            const int at = place->second[c];
            // The module's form has no such field, so the search through the stored fields is
            // spared.
            if (at < 0) continue;
            // The place is only a guess: a run whose stored fields are fewer or ordered
            // differently fails the size or name test and falls through to the search. So does a
            // run whose module has no form.
            if (static_cast<std::size_t>(at) < state->fields.size() && state->fields[at].first == name)
              field = &state->fields[at];
          }
          for (std::size_t f = 0; !field && f < state->fields.size(); ++f)
            if (state->fields[f].first == name) field = &state->fields[f];
          if (!field) continue;
          decodeStored(field->second, state->value);
          appendCell(out, state->value, true);
        }
        out += "\r\n";
      }
    } catch (const std::exception& e) {
      // The status has gone out already: the answer can only be cut short, never end as if whole.
      if (state->log) state->log(fmt::format("Results CSV cut short: {}", e.what()));
      throw;
    }
    // Nothing is left when the last piece ended exactly with the last run. An empty piece is
    // turned into the end of the body here.
    if (out.empty()) return std::nullopt;
    return out;
  };
  return r;
}

HttpResponse ResultsApi::spreads(const HttpRequest& request) {
  std::map<std::string, std::string, std::less<>> params;
  std::string error;
  RunFilter filter;
  if (!readQuery(request.query, {"module", "initials", "from", "to"}, params, error) ||
      !readFilter(params, filter, error))
    return problem(400, error);
  // Writes value and count as a two-element array, so a value of 80 reached by 5 runs is [80,5].
  auto pairs = [](const std::vector<ValueCount>& counts) {
    json out = json::array();
    for (const ValueCount& v : counts) out.push_back(json::array({v.value, v.count}));
    return out;
  };
  json modules = json::array();
  for (const ModuleSpread& m : store_.spreads(filter))
    modules.push_back(
        {{"module", m.module}, {"runs", m.runs}, {"scores", pairs(m.scores)}, {"seconds", pairs(m.seconds)}});
  return jsonAnswer(200, json{{"modules", std::move(modules)}});
}

HttpResponse ResultsApi::questions(const HttpRequest& request) {
  std::map<std::string, std::string, std::less<>> params;
  std::string error;
  RunFilter filter;
  if (!readQuery(request.query, {"module", "initials", "from", "to"}, params, error) ||
      !readFilter(params, filter, error))
    return problem(400, error);
  // countAnswers works from one module's form, so a request without a module gets this one instead
  // of a mixture. The answer repeats the module, which shows the caller what was counted.
  if (filter.module.empty()) filter.module = "tamwick";
  auto cursor = store_.cursor(filter);
  const std::vector<QuestionCount> counts = countAnswers(*cursor, filter.module, texts_);
  // The counts are complete, so the cursor is released before the answer is built.
  cursor.reset();
  json out = json::array();
  for (const QuestionCount& q : counts) {
    json answers = json::array();
    for (const auto& [name, chosen] : q.chosen) {
      json a{{"answer", name}, {"chosen", chosen}};
      // Answers found only in the records have no entry in the content and go out without a label.
      if (q.text)
        for (const auto& known : q.text->answers)
          if (known.name == name) a["label"] = known.label;
      answers.push_back(std::move(a));
    }
    json entry{{"question", q.question},
               {"answered", q.answered},
               {"right", q.right},
               {"answers", std::move(answers)}};
    // 3 right of 4 gives 0.75. With nobody answering, the share is null, which avoids dividing by
    // zero and is not mistaken for a question everybody got wrong.
    entry["share_right"] =
        q.answered ? json(static_cast<double>(q.right) / static_cast<double>(q.answered)) : json(nullptr);
    if (q.text) entry["text"] = q.text->text;
    out.push_back(std::move(entry));
  }
  return jsonAnswer(200, json{{"module", filter.module}, {"questions", std::move(out)}});
}

}  // namespace trainer::server

/*
 * Gathers what a restaurant run left in the preferences, the results file and the upload outbox
 * into a RunSummary, then lays that out as aligned text. UploadNotes has to be listening while the
 * run goes on, because its flag is set only by a line logged in that time; summarizeRestaurantRun
 * reads the flag afterwards. The summary's fields hold raw text, and control characters are
 * escaped only in formatSummary. The unkept field is not filled in here, so a caller that wants a
 * store line sets it between the two calls.
 */
#include "app/Summary.h"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

#include "platform/Log.h"
#include "platform/UploadEndpoint.h"
#include "records/Keys.h"

namespace trainer::app {

namespace {

// The initials a form carries, decoded; empty when it has none.
std::string initialsOf(const std::string& body) {
  const std::string key = "entry.381855013=";
  // The field is recognised only at the very start of the body; a form that begins with another
  // field counts as having no initials.
  if (!body.starts_with(key)) return {};
  // Without an '&', find gives npos, and npos less the key's length still reaches past the end, so
  // substr takes the rest of the body.
  const std::string value = body.substr(key.size(), body.find('&') - key.size());
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both hex digits must be there, so stoi cannot throw: "%41" becomes 'A', while a cut-off "%4"
    // at the end is copied as it stands.
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i] == '+' ? ' ' : value[i];
    }
  }
  return out;
}

std::string endpointNote(const Host& host) {
  const std::string& url = host.settings().uploadUrl;
  if (url.empty()) return "(none set)";
  const std::string problem = uploadEndpointProblem(url);
  return problem.empty() ? shownUrl(url) : fmt::format("{} (refused: {})", shownUrl(url), problem);
}

}  // namespace

UploadNotes::UploadNotes(Log& log)
    : connection_(log.connect([this](double, std::string_view line) {
        // The callback writes through `this`, so the object must stay where it was built. The
        // whole line has to match; a longer line that contains these words does not count.
        if (line == "upload attempted") attempted_ = true;
      })) {}

RunSummary summarizeRestaurantRun(Host& host, const UploadNotes& notes) {
  RunSummary s;
  PrefStore& prefs = host.prefs();
  s.initials = prefs.getString(keys::TamwickInitials);
  s.score = prefs.getInt(keys::TamwickScore);
  s.time = fmt::format("{:02}:{:02}", prefs.getInt(keys::TamwickTimeMin), prefs.getInt(keys::TamwickTimeSec));
  s.resultsPath = host.files().dataPath() + kRestaurantResultsFile;
  // A missing or empty file gives "not written", while one that holds only its first line gives
  // "no runs yet".
  if (auto lines = host.files().readLines(s.resultsPath); lines && !lines->empty()) {
    std::size_t rows = 0;
    std::string last;
    for (std::size_t i = 1; i < lines->size(); ++i)
      if (!(*lines)[i].empty()) {
        ++rows;
        last = (*lines)[i];
      }
    s.resultsNote = rows ? fmt::format("{} run{}, the last \"{}\"", rows, rows == 1 ? "" : "s", last)
                         : std::string("no runs yet");
  } else {
    s.resultsNote = "not written";
  }

  const UploadOutbox& outbox = host.outbox();
  s.endpoint = endpointNote(host);
  const auto entries = outbox.entries();
  // This run's form is the last one handed over in this process; the outbox knows what became of
  // it even when the scene that handed it over was gone before the answer came.
  const OutboxEntry* own = nullptr;
  // There is no break, so the last entry not marked earlier wins. The pointer leads into the local
  // `entries`, which must not change while `own` is used.
  for (const auto& e : entries)
    if (!e.earlier) own = &e;
  const bool attempted = notes.attemptedLogged();
  if (own)
    s.upload = fmt::format("run {} {}{}", own->id, outboxOutcome(*own, outbox.blocked()),
                           attempted ? "; \"upload attempted\" logged" : "");
  else if (prefs.getInt(keys::ScoreUploaded) == 1)
    s.upload = "nothing sent by this run (ScoreUploaded is 1)";
  else
    s.upload = "not attempted (ScoreUploaded is not 1)";
  for (const auto& e : entries) {
    // Compared by address, which works because both loops walk the same list by reference. Forms
    // this process handed over before the last one are listed here too.
    if (&e == own) continue;
    const std::string who = initialsOf(e.body);
    s.earlier.push_back(fmt::format("run {}{} {}", e.id, who.empty() ? "" : " of " + who,
                                    outboxOutcome(e, outbox.blocked())));
  }
  return s;
}

std::string formatSummary(const RunSummary& s) {
  std::string text = fmt::format(
      "Summary\n"
      "  initials: {}\n"
      "  score:    {}\n"
      "  time:     {}\n"
      "  results:  {} ({})\n"
      "  endpoint: {}\n"
      "  upload:   {}\n",
      s.initials.empty() ? "(none)" : escapeControls(s.initials), s.score, s.time,
      escapeControls(s.resultsPath), escapeControls(s.resultsNote), escapeControls(s.endpoint),
      escapeControls(s.upload));
  // Only the first entry carries the label; the others get blanks of the same width, so the column
  // lines up.
  for (std::size_t i = 0; i < s.earlier.size(); ++i)
    text += fmt::format("  {}{}\n", i == 0 ? "earlier:  " : "          ", escapeControls(s.earlier[i]));
  if (!s.unkept.empty()) text += "  store:    " + escapeControls(s.unkept) + "\n";
  return text;
}

}  // namespace trainer::app

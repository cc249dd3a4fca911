#include "app/Summary.h"

#include <fmt/format.h>

#include <string_view>

#include "records/Keys.h"

namespace trainer::app {

namespace {

std::string uploadOutcome(Host& host, const RecordingWebClient* web, const UploadNotes& notes) {
  const std::string logged = notes.attemptedLogged() ? "; \"upload attempted\" logged" : "";
  // The uploader logs the current run's outcome ("upload delivered (status 200)", "upload failed
  // (no upload endpoint set); kept in the outbox"); it knows the cases that never reach the web
  // client, and the last post may be an earlier run's form sent from the outbox.
  if (!notes.outcome().empty()) return notes.outcome() + logged;
  const bool marked = host.prefs().getInt(keys::ScoreUploaded) == 1;
  if (!web || web->posts().empty()) {
    if (!marked) return "not attempted (ScoreUploaded is not 1)";
    return "nothing posted by this run (ScoreUploaded is 1)" + logged;
  }
  const auto& post = web->posts().back();
  const std::string where = post.url.empty() ? std::string("no endpoint") : post.url;
  const WebRequest& r = *post.request;
  std::string outcome;
  if (!r.isDone())
    outcome = "still in flight when the run ended";
  else if (!r.error().empty())
    outcome = "failed: " + r.error();
  else if (r.succeeded())
    outcome = fmt::format("HTTP {}", r.status());
  else
    outcome = fmt::format("refused with HTTP {}", r.status());
  return fmt::format("posted to {}: {}{}", where, outcome, logged);
}

}  // namespace

UploadNotes::UploadNotes(Log& log)
    : connection_(log.connect([this](double, std::string_view line) {
        if (line == "upload attempted")
          attempted_ = true;
        else if (line.starts_with("upload delivered") || line.starts_with("upload failed"))
          outcome_ = line;
      })) {}

RunSummary summarizeRestaurantRun(Host& host, const RecordingWebClient* web, const UploadNotes& notes) {
  RunSummary s;
  PrefStore& prefs = host.prefs();
  s.initials = prefs.getString(keys::TamwickInitials);
  s.score = prefs.getInt(keys::TamwickScore);
  s.time = fmt::format("{:02}:{:02}", prefs.getInt(keys::TamwickTimeMin), prefs.getInt(keys::TamwickTimeSec));
  s.resultsPath = host.files().dataPath() + kRestaurantResultsFile;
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
  s.upload = uploadOutcome(host, web, notes);
  return s;
}

std::string formatSummary(const RunSummary& s) {
  return fmt::format(
      "Summary\n"
      "  initials: {}\n"
      "  score:    {}\n"
      "  time:     {}\n"
      "  results:  {} ({})\n"
      "  upload:   {}\n",
      s.initials.empty() ? "(none)" : s.initials, s.score, s.time, s.resultsPath, s.resultsNote, s.upload);
}

}  // namespace trainer::app

/*
 * Turns a stored run into xAPI statements in JSON. xapiStatements walks the run's answers, reads
 * each record and lets answered describe it, then adds one from completed; both pass their object
 * and result to statement, which adds the actor, verb, context and time. Nothing here depends on
 * the clock or on random values, so the same run, texts and site give the same statements each
 * time, which is what lets a failed send be repeated.
 */
#include "server/XapiStatements.h"

#include <fmt/format.h>

#include <algorithm>

#include "native/Secrets.h"
#include "server/ResultsApi.h"
#include "server/RunForm.h"

namespace trainer::server {

namespace {

using json = nlohmann::json;

// The namespace of this system's statement ids; never change it, or every run is sent anew.
constexpr native::Uuid kStatementSpace = {0x6b, 0x1e, 0x2d, 0x4f, 0x93, 0x0a, 0x4c, 0x57,
                                          0xa8, 0x3e, 0x51, 0xc2, 0x7d, 0x90, 0x16, 0xe4};

// Verb and activity type identifiers from ADL's published xAPI vocabulary; they are names that a
// record store matches on exactly, not addresses that this code fetches.
constexpr std::string_view kAnswered = "http://adlnet.gov/expapi/verbs/answered";
constexpr std::string_view kCompleted = "http://adlnet.gov/expapi/verbs/completed";
constexpr std::string_view kInteraction = "http://adlnet.gov/expapi/activities/cmi.interaction";
constexpr std::string_view kModuleType = "http://adlnet.gov/expapi/activities/module";

// An unknown module is shown under its own name. That result is a view of the argument, so it must
// not outlive the caller's text.
std::string_view moduleTitle(std::string_view module) {
  if (module == "tamwick") return "Restaurant: at the counter of Tamwick";
  if (module == "interview") return "Interview";
  if (module == "itemselection") return "Item selection";
  return module;
}

// Percent-encodes every byte outside the unreserved URI characters, so a key such as "Bonus
// Question" becomes "Bonus%20Question". The loop takes bytes as unsigned so that one above 127
// prints as two hex digits and not as a negative number.
std::string iriSegment(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The home page with exactly one slash added if it has none at the end, so that paths can be
// appended and the accounts' homePage is the same for both spellings.
std::string base(const XapiSite& site) {
  return site.homePage.ends_with('/') ? site.homePage : site.homePage + "/";
}

std::string moduleActivity(const XapiSite& site, std::string_view module) {
  return fmt::format("{}xapi/activities/{}", base(site), iriSegment(module));
}

json english(std::string_view text) { return json{{"en-US", text}}; }

// The id is made from the run's key and `name`, for example "answered 7" or "completed", so `name`
// must differ for each statement of a run; two alike would share one id. The registration uses the
// key alone and so ties all the statements of a run together.
json statement(const StoredRun& run, const XapiSite& site, std::string_view name, std::string_view verb,
               std::string_view verbName, json object, json result) {
  // This name also identifies the account, so runs without initials all belong to one "anonymous"
  // learner on the site.
  const std::string who = run.initials.empty() ? "anonymous" : run.initials;
  return json{
      {"id", native::nameBasedUuid(kStatementSpace, fmt::format("run {} {}", run.key, name))},
      {"actor",
       {{"objectType", "Agent"}, {"name", who}, {"account", {{"homePage", base(site)}, {"name", who}}}}},
      {"verb", {{"id", verb}, {"display", english(verbName)}}},
      {"object", std::move(object)},
      {"result", std::move(result)},
      {"context",
       {{"registration", native::nameBasedUuid(kStatementSpace, fmt::format("run {}", run.key))},
        {"contextActivities",
         {{"parent",
           json::array({{{"objectType", "Activity"}, {"id", moduleActivity(site, run.module)}}})}}}}},
      {"timestamp", isoTime(run.receivedAt)},
  };
}

// Describes one answered question. `text` is null when the content has no entry for the question;
// the statement is then built from the record alone, with the name "Question 7" for key "7".
json answered(const StoredRun& run, const XapiSite& site, const RunAnswer& answer, const ReadRecord& record,
              const QuestionText* text) {
  // The content's answers are the choices, unless the record names one it does not have (the
  // bonus question records its outcome): then the recorded ones are.
  const auto inContent = [&](const std::string& chosen) {
    return text && std::any_of(text->answers.begin(), text->answers.end(),
                               [&](const QuestionText::Answer& a) { return a.name == chosen; });
  };
  json choices = json::array();
  if (std::all_of(record.chosen.begin(), record.chosen.end(), inContent) && text)
    for (const auto& a : text->answers)
      choices.push_back({{"id", a.name}, {"description", english(a.label.empty() ? a.name : a.label)}});
  else
    for (const auto& c : record.chosen) choices.push_back({{"id", c}, {"description", english(c)}});

  json definition = {
      {"type", kInteraction},
      {"name",
       english(text && !text->text.empty() ? text->text : fmt::format("Question {}", answer.question))},
      {"interactionType", "choice"},
      {"choices", std::move(choices)},
  };
  json object = {
      {"objectType", "Activity"},
      {"id", fmt::format("{}/questions/{}", moduleActivity(site, run.module), iriSegment(answer.question))},
      {"definition", std::move(definition)}};
  std::string response;
  // "[,]" is xAPI's separator between several chosen answers: a and c together become "a[,]c", and
  // a single choice has none.
  for (const auto& c : record.chosen) response += (response.empty() ? "" : "[,]") + c;
  json result = {{"response", response}};
  // A record without a verdict leaves "success" out, which is different from saying the answer was
  // wrong.
  if (record.right) result["success"] = *record.right;
  return statement(run, site, fmt::format("answered {}", answer.question), kAnswered, "answered",
                   std::move(object), std::move(result));
}

json completed(const StoredRun& run, const XapiSite& site) {
  const int full = fullMarks(run.module);
  // The cast keeps the fraction that integer division would drop, and the clamp keeps the value in
  // the range xAPI allows. 85 of 100 gives 0.85, 110 of 100 gives 1.0 and -5 of 100 gives -0.05.
  // An unknown module has full marks of 0, which would otherwise be divided by, and gets 0.0.
  const double scaled = full > 0 ? std::clamp(static_cast<double>(run.score) / full, -1.0, 1.0) : 0.0;
  json score = {{"scaled", scaled}, {"raw", run.score}};
  // Bonus points can take a score past full marks; raw must lie within min and max when they are given.
  if (full > 0 && run.score >= 0 && run.score <= full) {
    score["min"] = 0;
    score["max"] = full;
  }
  json object = {{"objectType", "Activity"},
                 {"id", moduleActivity(site, run.module)},
                 {"definition", {{"type", kModuleType}, {"name", english(moduleTitle(run.module))}}}};
  // With the default pass mark of 0.8, 17 of 21 items (about 0.81) is a pass and 16 (about 0.76)
  // is not. The duration is in ISO 8601 form with seconds only: 754 seconds is "PT754S".
  json result = {{"completion", true},
                 {"success", scaled >= site.passMark},
                 {"score", std::move(score)},
                 {"duration", fmt::format("PT{}S", run.seconds)}};
  return statement(run, site, "completed", kCompleted, "completed", std::move(object), std::move(result));
}

}  // namespace

// completed divides by this value, so a new module needs its entry here; at 0 its score is always
// scaled to 0.0 and carries no min or max.
int fullMarks(std::string_view module) {
  if (module == "tamwick") return 100;
  if (module == "interview") return 3;
  if (module == "itemselection") return 21;
  return 0;
}

json xapiStatements(const StoredRun& run, const QuestionTexts& texts, const XapiSite& site) {
  json out = json::array();
  for (const RunAnswer& answer : runAnswers(run)) {
    const ReadRecord record = readRecord(answer.question, answer.record);
    if (record.chosen.empty()) continue;  // not answered
    const auto text = texts.find(answer.question);
    out.push_back(answered(run, site, answer, record, text == texts.end() ? nullptr : &text->second));
  }
  // Added whatever the answers were, so a run with none answered still yields one statement and
  // the array is never empty.
  out.push_back(completed(run, site));
  return out;
}

}  // namespace trainer::server

/*
 * Gathers a run's answers from the preferences on start and hands them as one encoded form to the
 * host's upload outbox. start reads the stored values into the fields and passes them to Post,
 * which submits the form at once and returns the reportAnswer routine. That routine only watches
 * the outbox entry from frame to frame and logs the outcome. The ScoreUploaded preference becomes
 * 1 after the hand-over, so a later start that finds it returns before reading any answers.
 */
#include "records/ScoreUploader.h"

#include <optional>

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "platform/UploadOutbox.h"
#include "platform/WebClient.h"
#include "records/Keys.h"
#include "records/ResultsFile.h"

namespace trainer {

void ScoreUploader::awake() { BASE_URL = host().settings().uploadUrl; }

void ScoreUploader::start() {
  PrefStore& store = prefs();
  // The guard keeps this run from being sent again; what earlier runs left goes out anyway, from
  // the outbox, whatever the scene.
  if (store.getInt(keys::ScoreUploaded) == 1) return;
  Initials = store.getString(keys::TamwickInitials);
  Score = store.getInt(keys::TamwickScore);
  interviewTimeSec = store.getInt(keys::TamwickTimeSec);
  interviewTimeMin = store.getInt(keys::TamwickTimeMin);
  // Minutes go first: 4 minutes and 7 seconds give 04:07.
  TamwickTime = results::minSec(interviewTimeMin, interviewTimeSec);

  // The order must match keys::UploadedQuestions, because the loop pairs the two by index. That
  // key list sets the loop's length, so it may hold at most the 20 entries listed here.
  std::string* records[] = {&one,      &oneA,    &two,     &three,     &four,     &five,    &six,
                            &seven,    &eight,   &nine,    &ten,       &eleven,   &twelve,  &thirteen,
                            &fourteen, &fifteen, &sixteen, &seventeen, &eighteen, &nineteen};
  for (std::size_t i = 0; i < keys::UploadedQuestions.size(); ++i)
    *records[i] = store.getString(keys::UploadedQuestions[i]);
  bonusPoint = store.getString(keys::BonusQuestion);

  log(Initials + " " + std::to_string(Score));
  // Post is a plain function, not a coroutine: the form is submitted while the argument is
  // evaluated, before startRoutine gets the routine and before the guard is set below.
  startRoutine(Post(Initials, Score, TamwickTime, one, oneA, two, three, four, five, six, seven, eight, nine,
                    ten, eleven, twelve, thirteen, fourteen, fifteen, sixteen, seventeen, eighteen, nineteen,
                    bonusPoint));
  // Set at the hand-over, not at delivery: from here on the outbox has the form, so starting the
  // scene again submits no second one.
  store.setInt(keys::ScoreUploaded, 1);
}

Routine ScoreUploader::Post(std::string initials, std::int32_t score, std::string TamwickTime,
                            std::string one, std::string oneA, std::string two, std::string three,
                            std::string four, std::string five, std::string six, std::string seven,
                            std::string eight, std::string nine, std::string ten, std::string eleven,
                            std::string twelve, std::string thirteen, std::string fourteen,
                            std::string fifteen, std::string sixteen, std::string seventeen,
                            std::string eighteen, std::string nineteen, std::string bonusPoint) {
  // Only the pairing here ties an answer to its form entry, so a name and its value must be moved
  // together.
  const FormFields form{
      {"entry.381855013", std::move(initials)},    {"entry.585001410", std::to_string(score)},
      {"entry.933474716", std::move(TamwickTime)}, {"entry.1928258914", std::move(one)},
      {"entry.56596333", std::move(oneA)},         {"entry.2126156178", std::move(two)},
      {"entry.927424120", std::move(three)},       {"entry.1760983292", std::move(four)},
      {"entry.769529876", std::move(five)},        {"entry.1750165905", std::move(six)},
      {"entry.1331078344", std::move(seven)},      {"entry.430829993", std::move(eight)},
      {"entry.1808535847", std::move(nine)},       {"entry.529999547", std::move(ten)},
      {"entry.734391711", std::move(eleven)},      {"entry.476151559", std::move(twelve)},
      {"entry.977595962", std::move(thirteen)},    {"entry.1025523853", std::move(fourteen)},
      {"entry.260836857", std::move(fifteen)},     {"entry.1931507880", std::move(sixteen)},
      {"entry.1988225426", std::move(seventeen)},  {"entry.1935543539", std::move(eighteen)},
      {"entry.313177481", std::move(nineteen)},    {"entry.1033054797", std::move(bonusPoint)}};
  // The routine receives just the receipt and holds none of the answers.
  return reportAnswer(host().outbox().submit(encodeForm(form)));
}

// Waits for the answer to the form's first request, which the outbox reads in the input step;
// the routine ends with its scene, the delivery does not.
Routine ScoreUploader::reportAnswer(OutboxReceipt receipt) {
  UploadOutbox& outbox = host().outbox();
  // Where the outbox works on a thread of its own, even the word that the file holds the form
  // comes in a later frame.
  const bool sends = outbox.blocked().empty();
  // The entry may be absent. The loop and the log test for that first, as answered reads it
  // unchecked.
  std::optional<OutboxEntry> form = outbox.entry(receipt.id);
  // With a blocked outbox no request is to be expected, so a filed form is enough. Otherwise a
  // filed form with 0 attempts keeps the routine waiting, and one with 1 attempt ends the wait
  // even if it is not delivered yet.
  auto answered = [&] {
    return form->filed && (!sends || form->attempts > 0 || form->state == OutboxEntry::State::Delivered);
  };
  while (form && !answered()) {
    co_await nextFrame();
    // form is a copy, so it has to be fetched again to show what the outbox did meanwhile.
    form = outbox.entry(receipt.id);
  }
  if (form) log("upload " + outboxOutcome(*form, outbox.blocked()));
  // Logged even when the entry was gone and no outcome could be named.
  log("upload attempted");
}

// BASE_URL is left out here, since awake fills it from the settings.
TRAINER_REGISTER(ScoreUploader) {
  t.field("Initials", &ScoreUploader::Initials);
  t.field("Score", &ScoreUploader::Score);
  t.field("interviewTimeSec", &ScoreUploader::interviewTimeSec);
  t.field("interviewTimeMin", &ScoreUploader::interviewTimeMin);
  t.field("TamwickTime", &ScoreUploader::TamwickTime);
  t.field("one", &ScoreUploader::one);
  t.field("oneA", &ScoreUploader::oneA);
  t.field("two", &ScoreUploader::two);
  t.field("three", &ScoreUploader::three);
  t.field("four", &ScoreUploader::four);
  t.field("five", &ScoreUploader::five);
  t.field("six", &ScoreUploader::six);
  t.field("seven", &ScoreUploader::seven);
  t.field("eight", &ScoreUploader::eight);
  t.field("nine", &ScoreUploader::nine);
  t.field("ten", &ScoreUploader::ten);
  t.field("eleven", &ScoreUploader::eleven);
  t.field("twelve", &ScoreUploader::twelve);
  t.field("thirteen", &ScoreUploader::thirteen);
  t.field("fourteen", &ScoreUploader::fourteen);
  t.field("fifteen", &ScoreUploader::fifteen);
  t.field("sixteen", &ScoreUploader::sixteen);
  t.field("seventeen", &ScoreUploader::seventeen);
  t.field("eighteen", &ScoreUploader::eighteen);
  t.field("nineteen", &ScoreUploader::nineteen);
  t.field("bonusPoint", &ScoreUploader::bonusPoint);
}

}  // namespace trainer

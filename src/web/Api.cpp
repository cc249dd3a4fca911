// The C entry points of the browser build: one session of content, host and view.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "view/View.h"
#include "view/ViewFormat.h"
#include "web/ReplaySession.h"
#include "web/Session.h"
#include "web/TrainerApi.h"
#include "web/WebServices.h"

namespace {

using namespace trainer;
using namespace trainer::web;

// The site's own upload endpoint, set when the site is built (TRAINER_UPLOAD_URL).
#ifndef TRAINER_WEB_UPLOAD_URL
#define TRAINER_WEB_UPLOAD_URL ""
#endif

// At most one of the two is set: trainer_start() and trainer_replay_open() drop both before making
// their own.
std::unique_ptr<Session> gSession;
std::unique_ptr<ReplaySession> gReplay;
// What the page last took: kept until its next call, as the module's memory it reads from.
std::string gTaken;
std::string gError;
// Kept outside the session so that it survives a restart. Only trainer_start() hands it on, so a
// change does not reach a running session.
bool gAuthorMode = false;

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

}  // namespace

extern "C" {

// Returns 0 when the session has started and 2 when it has not, with the reason in gError. The
// session moves into gSession only after start() gave an empty error, so a failure leaves none
// behind.
int trainer_start(const char* contentDir, const char* uploadUrl, const char* scene) {
  gSession.reset();
  gReplay.reset();
  gError.clear();
  try {
    auto session = std::make_unique<Session>(print);
    session->setAuthorMode(gAuthorMode);
    // The page's own choice, else the one the site was built with, else the service that served it.
    std::string upload = uploadUrl && *uploadUrl ? uploadUrl : TRAINER_WEB_UPLOAD_URL;
    if (upload.empty()) upload = pageResultsUrl();
    gError = session->start(contentDir ? contentDir : "", upload, scene ? scene : "", makePageServices);
    if (!gError.empty()) {
      print("trainer: " + gError);
      return 2;
    }
    gSession = std::move(session);
    return 0;
  } catch (const std::exception& e) {
    gError = e.what();
    print("trainer: " + gError);
    return 2;
  }
}

void trainer_set_author_mode(int on) { gAuthorMode = on != 0; }

// Without a session the page still gets a writable record of the full 38 words. The pointer
// differs between the two cases, so it must be fetched again after a start or stop.
std::uint32_t* trainer_input() {
  static std::uint32_t idle[Input::words] = {};
  return gSession ? gSession->input() : idle;
}

// Returns 0 after a frame, 1 without a session and 2 when the frame threw; the session is dropped
// then, so the next call returns 1.
int trainer_frame(double elapsedSeconds) {
  if (!gSession) return 1;
  try {
    gSession->frame(elapsedSeconds);
    return 0;
  } catch (const std::exception& e) {
    // A fault in a script: the host cannot go on, but the page can tell.
    gError = fmt::format("the host stopped: {}", e.what());
    print("trainer: " + gError);
    gSession.reset();
    return 2;
  }
}

// Sessions and replays hand out the same kind of header, so the page can read both the same way;
// with neither it gets a View that is never filled.
const std::uint32_t* trainer_view() {
  static View empty;
  if (gSession) return gSession->view().header();
  return gReplay ? gReplay->view().header() : empty.header();
}

// Built on the first call and then kept, so the pointer stays valid between calls.
const char* trainer_view_layout() {
  static const std::string layout = viewLayoutJson();
  return layout.c_str();
}

std::uint32_t trainer_control_at(float ox, float oy, float oz, float dx, float dy, float dz) {
  return gSession ? gSession->controlAt({ox, oy, oz}, {dx, dy, dz}) : 0;
}

std::uint32_t trainer_key_with_label(const char* label) {
  return gSession && label ? gSession->keyWithLabel(label) : 0;
}

std::uint32_t trainer_press_key(const char* label) {
  return gSession && label ? gSession->pressKey(label) : 0;
}

const char* trainer_last_error() { return gError.c_str(); }

const char* trainer_storage_note() { return trainer::web::storageNote().c_str(); }

void trainer_stop() {
  gSession.reset();
  gReplay.reset();
}

int trainer_recordings() { return gSession ? static_cast<int>(gSession->finished().size()) : 0; }

// Points at the first recording in the queue, or is null when none waits. The page must copy
// trainer_recording_size() bytes before trainer_recording_taken() destroys them.
const std::uint8_t* trainer_recording() {
  if (!gSession || gSession->finished().empty()) return nullptr;
  return reinterpret_cast<const std::uint8_t*>(gSession->finished().front().recording.data());
}

std::uint32_t trainer_recording_size() {
  if (!gSession || gSession->finished().empty()) return 0;
  return static_cast<std::uint32_t>(gSession->finished().front().recording.size());
}

// Joins the ids with commas, "a" and "b" giving "a,b". The text lies in gTaken, which
// trainer_replay_state() and trainer_replay_marks() overwrite as well.
const char* trainer_recording_runs() {
  gTaken.clear();
  if (gSession && !gSession->finished().empty())
    for (const std::string& id : gSession->finished().front().forms)
      gTaken += (gTaken.empty() ? "" : ",") + id;
  return gTaken.c_str();
}

void trainer_recording_taken() {
  if (gSession && !gSession->finished().empty()) gSession->finished().pop_front();
}

// The bytes are copied by their size, so they may contain zeros and the page may free its buffer
// after the call.
int trainer_replay_open(const std::uint8_t* bytes, std::uint32_t size, const char* contentDir) {
  gSession.reset();
  gReplay.reset();
  gError.clear();
  try {
    auto replay = std::make_unique<ReplaySession>(print);
    gError =
        replay->open(std::string(reinterpret_cast<const char*>(bytes), size), contentDir ? contentDir : "");
    if (!gError.empty()) {
      print("trainer: cannot replay: " + gError);
      return 2;
    }
    gReplay = std::move(replay);
    return 0;
  } catch (const std::exception& e) {
    gError = e.what();
    print("trainer: " + gError);
    return 2;
  }
}

// Returns 0 while there is no outcome, 1 for a match, 2 for a divergence or refusal, and 3 when no
// replay is open or playing threw. After 1 or 2 the replay stays open, so its state and marks can
// still be read.
int trainer_replay_to(double seconds) {
  if (!gReplay) return 3;
  try {
    gReplay->playTo(seconds);
  } catch (const std::exception& e) {
    gError = fmt::format("the replay stopped: {}", e.what());
    print("trainer: " + gError);
    gReplay.reset();
    return 3;
  }
  const auto& outcome = gReplay->outcome();
  if (!outcome) return 0;
  return outcome->kind == run::ReplayOutcome::Kind::Matched ? 1 : 2;
}

const char* trainer_replay_state() {
  gTaken = gReplay ? gReplay->stateJson() : std::string(R"({"verdict":"none"})");
  return gTaken.c_str();
}

const char* trainer_replay_marks() {
  gTaken = gReplay ? gReplay->marksJson() : std::string("[]");
  return gTaken.c_str();
}

void trainer_network_back() {
  if (gSession) gSession->host().outbox().retryNow();
}

int trainer_in_module() { return gSession && gSession->host().loader().inModule() ? 1 : 0; }
}

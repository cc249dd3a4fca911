// The C entry points of the browser build: one session of content, host and view.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "web/Session.h"
#include "web/TrainerApi.h"
#include "web/View.h"
#include "web/ViewFormat.h"
#include "web/WebServices.h"

namespace {

using namespace trainer;
using namespace trainer::web;

// The site's own upload endpoint, set when the site is built (TRAINER_UPLOAD_URL).
#ifndef TRAINER_WEB_UPLOAD_URL
#define TRAINER_WEB_UPLOAD_URL ""
#endif

std::unique_ptr<Session> gSession;
std::string gError;
bool gAuthorMode = false;

void print(const std::string& line) { std::printf("%s\n", line.c_str()); }

}  // namespace

extern "C" {

int trainer_start(const char* contentDir, const char* uploadUrl, const char* scene) {
  gSession.reset();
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

std::uint32_t* trainer_input() {
  static std::uint32_t idle[Input::words] = {};
  return gSession ? gSession->input() : idle;
}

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

const std::uint32_t* trainer_view() {
  static View empty;
  return gSession ? gSession->view().header() : empty.header();
}

const char* trainer_view_layout() {
  static const std::string layout = viewLayoutJson();
  return layout.c_str();
}

const char* trainer_last_error() { return gError.c_str(); }

const char* trainer_storage_note() { return trainer::web::storageNote().c_str(); }

void trainer_stop() { gSession.reset(); }

void trainer_network_back() {
  if (gSession) gSession->host().outbox().retryNow();
}

int trainer_in_module() { return gSession && gSession->host().loader().inModule() ? 1 : 0; }
}

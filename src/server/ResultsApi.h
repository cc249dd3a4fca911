#pragma once
// The results service's HTTP face: `POST /api/runs` takes a finished run, and trainers read
// `GET /api/runs` (a page of runs), `GET /api/runs/ID` (one run with its answers),
// `GET /api/runs.csv` (every run, streamed), `GET /api/questions` (per-question counts) and
// `GET /api/spreads` (how many runs had each score and each time, per module);
// `DELETE /api/runs/ID` removes a run and `GET /api/audit` shows who removed what.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "native/HttpServer.h"
#include "server/Audit.h"
#include "server/Questions.h"
#include "server/ResultsStore.h"
#include "server/TrainerAuth.h"

namespace trainer::server {

class ResultsApi {
 public:
  static constexpr std::size_t kMaxRunBytes = 64 * 1024;
  static constexpr std::size_t kMaxFields = 64;
  static constexpr std::int64_t kMaxPerPage = 1000;
  static constexpr int kRetryAfterSeconds = 5;

  using LogFn = std::function<void(std::string_view line)>;

  // `texts` names the questions the counts are given with (see loadQuestionTexts).
  ResultsApi(ResultsStore& store, TrainerAuth& auth, QuestionTexts texts, LogFn log = {});

  // The answer to a request for a path under /api/, or nullopt for any other path.
  std::optional<native::HttpResponse> handle(const native::HttpRequest& request);

 private:
  native::HttpResponse ingest(const native::HttpRequest& request);
  native::HttpResponse list(const native::HttpRequest& request);
  native::HttpResponse one(std::string_view id);
  native::HttpResponse remove(std::string_view id, const std::string& trainer);
  native::HttpResponse auditPage(const native::HttpRequest& request);
  native::HttpResponse csv(const native::HttpRequest& request);
  native::HttpResponse questions(const native::HttpRequest& request);
  native::HttpResponse spreads(const native::HttpRequest& request);
  native::HttpResponse fault(const std::exception& e);

  ResultsStore& store_;
  AuditLog audit_;
  TrainerAuth& auth_;
  QuestionTexts texts_;
  LogFn log_;
};

// The answers' JSON and CSV forms, shared with tests and tools.
std::string csvCell(std::string_view text, bool neutralise);
// "2026-03-01T09:30:00.250Z" for ms since 1970.
std::string isoTime(std::int64_t ms);

}  // namespace trainer::server

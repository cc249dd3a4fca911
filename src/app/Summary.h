#pragma once
// The few lines that end a demo run: who played, how it went, where the results went.
#include <string>
#include <vector>

#include "platform/Host.h"

namespace trainer::app {

inline constexpr const char* kRestaurantResultsFile = "Saved_Information_TamwickModule.csv";

struct RunSummary {
  std::string initials;
  int score = 0;
  std::string time;                  // mm:ss
  std::string resultsPath;           // the data directory's path text followed by the file name
  std::string resultsNote;           // what the file holds now
  std::string endpoint;              // the upload endpoint as it may be shown, or why there is none
  std::string upload;                // what became of this run's form
  std::vector<std::string> earlier;  // what became of each other form the outbox handled
  std::string unkept;                // what the store did not keep, and why; empty when it kept everything
};

// Whether "upload attempted" was logged during a run, noted as the lines go by: the log keeps no
// lines.
class UploadNotes {
 public:
  explicit UploadNotes(Log& log);
  UploadNotes(const UploadNotes&) = delete;
  UploadNotes& operator=(const UploadNotes&) = delete;

  bool attemptedLogged() const { return attempted_; }

 private:
  bool attempted_ = false;
  Connection connection_;
};

// Read back from the store, the results file, the upload outbox and what the uploader logged.
RunSummary summarizeRestaurantRun(Host& host, const UploadNotes& notes);
std::string formatSummary(const RunSummary& summary);

}  // namespace trainer::app

#pragma once
// The few lines that end a demo run: who played, how it went, where the results went.
#include <string>

#include "app/RecordingWebClient.h"
#include "platform/Host.h"

namespace trainer::app {

inline constexpr const char* kRestaurantResultsFile = "Saved_Information_TamwickModule.csv";

struct RunSummary {
  std::string initials;
  int score = 0;
  std::string time;         // mm:ss
  std::string resultsPath;  // the data directory's path text followed by the file name
  std::string resultsNote;  // what the file holds now
  std::string upload;       // what became of the upload
};

// What the uploader logs during a run, noted as the lines go by: the log keeps no lines.
class UploadNotes {
 public:
  explicit UploadNotes(Log& log);
  UploadNotes(const UploadNotes&) = delete;
  UploadNotes& operator=(const UploadNotes&) = delete;

  bool attemptedLogged() const { return attempted_; }
  // The last "upload delivered ..." or "upload failed ..." line, empty when there was none.
  const std::string& outcome() const { return outcome_; }

 private:
  bool attempted_ = false;
  std::string outcome_;
  Connection connection_;
};

// Read back from the store, the results file, the uploader's log lines and the requests the run
// started.
RunSummary summarizeRestaurantRun(Host& host, const RecordingWebClient* web, const UploadNotes& notes);
std::string formatSummary(const RunSummary& summary);

}  // namespace trainer::app

#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Script.h"
#include "records/ResultsFile.h"

namespace trainer {

// Appends the finished restaurant run's row to the restaurant results file when its scene starts.
class CSVScoreSaverItemSelection : public Script {
 public:
  void start() override;
  void Save();
  std::string getPath() const;

 private:
  std::vector<results::Row> rowData;
  std::int32_t score = 0;
  std::string initials;
  std::string scoreString;
};

}  // namespace trainer

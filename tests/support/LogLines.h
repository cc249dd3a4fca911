#pragma once
// The lines a log writes, read back in order: tests give the log this sink of their own.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"

namespace trainer::testing {

class LogLines {
 public:
  explicit LogLines(Log& log)
      : connection_(log.connect([this](double, std::string_view line) { lines_.emplace_back(line); })) {}
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
  Connection connection_;
};

}  // namespace trainer::testing

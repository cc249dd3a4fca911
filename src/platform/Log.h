#pragma once
// The diagnostic log: one line per call, kept in order and passed to an optional sink.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

class Log {
 public:
  using Sink = std::function<void(double time, std::string_view line)>;

  void write(std::string_view line);
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  void addSink(Sink sink) { sinks_.push_back(std::move(sink)); }
  // Supplies the host's time since start for each line.
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
  // Keeping lines is for tests and short runs; long runs may turn it off.
  void setKeepLines(bool keep) { keep_ = keep; }

 private:
  std::vector<std::string> lines_;
  std::vector<Sink> sinks_;
  std::function<double()> clock_;
  bool keep_ = true;
};

// "[  12.347] text", as the program prints a line, its control characters escaped.
std::string formatLogLine(double time, std::string_view line);

// Text from outside (stored values, scene and script files) made safe to print as part of one
// line: line feeds, carriage returns and tabs become \n, \r and \t, every other control
// character (C1 ones in UTF-8 included) and every byte that is not UTF-8 becomes \xNN, so that
// a value can neither start a line of its own nor drive the terminal. Other text is unchanged.
std::string escapeControls(std::string_view text);

}  // namespace trainer

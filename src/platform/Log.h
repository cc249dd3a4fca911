#pragma once
// The diagnostic log: one line per call, handed to its sinks as it is written. The log keeps no
// lines itself; whoever wants them back (a test, the run's summary) gives it a sink of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"

namespace trainer {

class Log {
 public:
  using Sink = std::function<void(double time, std::string_view line)>;
  // Called when the log is flushed: a sink that holds lines back writes them out.
  using Flush = std::function<void()>;

  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void write(std::string_view line);
  // Passes every later line to `sink` for as long as the log lives.
  void addSink(Sink sink, Flush flush = {});
  // The same until the connection is released.
  Connection connect(Sink sink);
  // Lets sinks that batch their output write it out; the host calls it once a frame, and the log
  // once more when it goes.
  void flush();
  // Supplies the host's time since start for each line.
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

 private:
  struct Entry {
    std::uint64_t id;
    Sink sink;
    Flush flush;
    bool removed = false;
  };
  struct Sinks {
    std::vector<std::unique_ptr<Entry>> entries;  // stay put while a sink adds another
    std::uint64_t nextId = 1;
    int depth = 0;  // writes under way; a sink released meanwhile is removed after them
    bool dirty = false;
    bool unflushed = false;  // a line was handed on, or a sink added, since the last flush
  };
  std::shared_ptr<Sinks> sinks_ = std::make_shared<Sinks>();
  std::function<double()> clock_;
};

// "[  12.347] text", as the program prints a line, its control characters escaped.
std::string formatLogLine(double time, std::string_view line);
// The same, appended to `out` (whose capacity a caller can keep from line to line).
void appendLogLine(std::string& out, double time, std::string_view line);

// Text from outside (stored values, scene and script files) made safe to print as part of one
// line: line feeds, carriage returns and tabs become \n, \r and \t, every other control
// character (C1 ones in UTF-8 included) and every byte that is not UTF-8 becomes \xNN, so that
// a value can neither start a line of its own nor drive the terminal. Other text is unchanged.
std::string escapeControls(std::string_view text);

}  // namespace trainer

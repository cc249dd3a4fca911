#pragma once
// Wall-clock figures depend on what else the machine runs; the benchmarks print this beside them.
#include <fstream>
#include <string>
#include <thread>

namespace trainer::bench {

// "load average 3.12 on 8 cores", or empty where the system does not say.
inline std::string machineLoad() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute;
  if (!(in >> oneMinute)) return {};
  return "load average " + oneMinute + " on " + std::to_string(std::thread::hardware_concurrency()) +
         " cores";
}

}  // namespace trainer::bench

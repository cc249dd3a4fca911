// A results file as the scoreboards read it, ranked both ways.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "records/ResultsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trainer;
  results::BestScores scores;
  (void)results::readResults(fuzz::textOf(data, size), scores);
  (void)results::topEntries(scores);
  scores.reverse();
  (void)results::topEntries(scores);
  return 0;
}

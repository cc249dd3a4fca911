// The restaurant scoreboard built from a results file of 1,000,000 rows over 50,000 distinct
// initials, beside the same ranking done by awk on the same file. Goal: under 100 ms, and at
// least five times faster than awk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "native/DiskFileSystem.h"
#include "platform/Host.h"
#include "platform/TextLabel.h"
#include "records/CSV_Reader_PointAndClick.h"
#include "records/Keys.h"

namespace {

using namespace trainer;

// Large enough for each player to appear about twenty times on average. Four letters give 456,976
// combinations, so 50,000 players get distinct initials.
constexpr int kRows = 1'000'000;
constexpr int kPlayers = 50'000;

// Writes the results file once and builds the awk command for it, so both benchmarks rank the same
// bytes. The directory name holds the process id, which keeps two runs at the same time apart.
struct Fixture {
  std::filesystem::path dir;
  std::string dataPath;
  std::string file;
  std::string awkOut;
  // Keeps the best score per player in `best` and first appearances in `order`, then walks `order`
  // backwards and inserts each player into a list of ten. The insertion moves past strictly lower
  // scores only, so of two players with 100, the one who first appeared later stays on top.
  std::string awkCommand;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("trainer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    dataPath = dir.string() + "/";
    file = dataPath + std::string(keys::TamwickResultsFile);
    awkOut = dataPath + "awk.out";

    std::string text = "Initials,Score\n";
    text.reserve(12u * kRows);
    // The fixed seed makes the file identical in each run, so timings can be compared.
    std::uint32_t seed = 12345;
    // Wraps modulo 2^32. Callers drop the low 8 bits, which repeat after short periods in a
    // generator of this kind.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int row = 0; row < kRows; ++row) {
      // Every player appears in the first 50,000 rows, then at random.
      int id = row < kPlayers ? row : static_cast<int>((next() >> 8) % kPlayers);
      std::string initials;
      // Writes the id in base 26, lowest digit first: 27 becomes "BBAA".
      for (int i = 0; i < 4; ++i, id /= 26) initials.push_back(static_cast<char>('A' + id % 26));
      text += initials;
      text.push_back(',');
      // Scores run from 0 to 100, so ties are common and the order among equals is really put to
      // the test.
      text += std::to_string((next() >> 8) % 101);
      text.push_back('\n');
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(file, std::ios::binary) << text;

    // Best per player (an equal or higher score replaces it in place), players in reverse order
    // of first appearance, a stable descending top ten.
    awkCommand =
        "awk -F, '"
        "$0 == \"Initials,Score\" { next } "
        "NF < 2 || $2 !~ /^[ \\t]*[+-]?[0-9]+[ \\t]*$/ { next } "
        "{ s = $2 + 0; if (!($1 in best)) { order[++n] = $1; best[$1] = s } else if (best[$1] <= s) best[$1] "
        "= s } "
        "END { k = 0; for (i = n; i >= 1; i--) { name = order[i]; s = best[name]; "
        "if (k < 10 || s > ts[k]) { if (k < 10) k++; j = k; "
        "while (j > 1 && ts[j-1] < s) { ts[j] = ts[j-1]; tn[j] = tn[j-1]; j-- } ts[j] = s; tn[j] = name } } "
        "print \"Name:\"; for (i = 1; i <= k; i++) print tn[i]; "
        "print \"Score:\"; for (i = 1; i <= k; i++) print ts[i] \"/100\" }' '" +
        file + "' > '" + awkOut + "'";
  }
  ~Fixture() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Built on first use, outside the timed parts, because both benchmarks call it before their loops.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Infinity means the benchmark has not run; the first std::min replaces it, and later ones keep
// the best time.
double g_boardMs = std::numeric_limits<double>::infinity();
double g_awkMs = std::numeric_limits<double>::infinity();
// The names label followed by the scores label, as awk prints its two blocks.
std::string g_boardText;

void BM_RestaurantScoreboard(benchmark::State& state) {
  Fixture& f = fixture();
  Services services;
  services.files = std::make_unique<DiskFileSystem>(f.dataPath);
  Host host(std::move(services));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The labels are attached inside the scene's setup and read right after startScene returns, so
    // the timed span must cover reading the file, ranking it and filling both labels.
    host.startScene("board", [](Host& h) {
      auto& reader = h.createObject("Board").addComponent<CSV_Reader_PointAndClick>();
      reader.initialsText = &h.createObject("Names").addComponent<TextLabel>();
      reader.scoreText = &h.createObject("Scores").addComponent<TextLabel>();
    });
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_boardMs = std::min(g_boardMs, ms);
    g_boardText = host.find("Names")->getComponent<TextLabel>()->text +
                  host.find("Scores")->getComponent<TextLabel>()->text;
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_RestaurantScoreboard)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_AwkRanking(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The time includes starting a shell and awk as well as writing the result file.
    if (std::system(f.awkCommand.c_str()) != 0) {
      state.SkipWithError("awk failed");
      return;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_awkMs = std::min(g_awkMs, ms);
  }
}
// A fixed five passes, as each one reads the whole file in a new process.
BENCHMARK(BM_AwkRanking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Both benchmarks must have run, or there is no ratio to print and perhaps no awk output to
  // compare.
  if (g_boardMs < std::numeric_limits<double>::infinity() &&
      g_awkMs < std::numeric_limits<double>::infinity()) {
    // The awk program prints both columns the way the two labels show them.
    std::ifstream in(fixture().awkOut);
    std::stringstream awkText;
    awkText << in.rdbuf();
    // Compared byte for byte, so titles, line breaks and the "/100" endings must match as well as
    // the ranking.
    const bool same = awkText.str() == g_boardText;
    std::printf(
        "scoreboard (best of runs): %.1f ms   awk: %.1f ms   awk/scoreboard: %.1fx   goal: < 100 ms and >= "
        "5x\n",
        g_boardMs, g_awkMs, g_awkMs / g_boardMs);
    std::printf("same ranking as awk: %s\n", same ? "yes" : "no");
  }
  // The figures and the comparison are only printed; they do not change the exit status.
  return 0;
}

// A run recorded through the runner's input step and played again through the same host: the
// bundled demo to its outcome, a recording that departs from its run caught at the frame, the
// data files a run began with put back, and other content refused before anything runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "run/Recorder.h"
#include "run/Replay.h"
#include "run/Run.h"
#include "support/TempDir.h"

namespace trainer::app {
namespace {

namespace fs = std::filesystem;
using run::ReplayOutcome;

const std::string kContent = std::string(TRAINER_SOURCE_DIR) + "/content";
const std::string kResults = "memory/Saved_Information_TamwickModule.csv";

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Recorded {
  std::string bytes;
  std::vector<std::pair<std::string, PrefStore::Value>> store;
  std::string results;
};

// The demo's trainee script (or `script`) on memory services that hold `store` and `files` to begin
// with, written down from the first scene on.
Recorded record(const std::string& script, std::vector<std::pair<std::string, PrefStore::Value>> store = {},
                std::vector<std::pair<std::string, std::string>> files = {}) {
  std::vector<ScriptError> errors;
  const TraineeScript trainee = parseTraineeScript(script, "demo.trainee", errors);
  EXPECT_TRUE(errors.empty());
  run::Recorder recorder;
  run::Run run([](const std::string&) {});
  EXPECT_EQ(run.load(kContent, [](const std::string& line) { ADD_FAILURE() << line; }), std::nullopt);
  Services services;
  auto prefs = std::make_unique<MemoryPrefStore>();
  for (const auto& [k, v] : store)
    std::holds_alternative<std::int32_t>(v) ? prefs->setInt(k, std::get<std::int32_t>(v))
                                            : prefs->setString(k, std::get<std::string>(v));
  auto memory = std::make_unique<MemoryFileSystem>();
  for (const auto& [path, text] : files) memory->writeText(path, text);
  const MemoryFileSystem* disk = memory.get();
  services.prefs = std::move(prefs);
  services.files = std::move(memory);
  Settings settings;
  settings.dataDir = "memory/";
  Host& host = run.open(recorder.observe(std::move(services)), settings);
  std::ostringstream out;
  Runner runner(host, RunOptions{}, out);
  runner.record(recorder, {run.content().digest(), {}, {}, 1, false, "test", {}});
  EXPECT_EQ(runner.start().exitCode, kExitOk);
  const Outcome outcome = runner.run(trainee);
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome.message;
  Recorded r;
  r.bytes = recorder.finish();
  r.store = host.prefs().entries();
  if (const std::string* text = disk->contents(kResults)) r.results = *text;
  return r;
}

const std::string& demoScript() {
  static const std::string text = readAll(fs::path(kContent) / "demo.trainee");
  return text;
}

// The recording with each piece given to `edit` (which may change it, or drop it by returning
// false) and written again as it was, with the outcome it had.
std::string rewritten(const std::string& bytes, const std::function<bool(run::RecordingPiece&)>& edit) {
  run::RecordingReader in(bytes);
  run::RecordingWriter out(in.facts());
  std::uint64_t outcome = 0;
  while (auto piece = in.next()) {
    if (!edit(*piece)) continue;
    std::visit(
        [&](auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, run::FileSeed>) out.seed(p);
          if constexpr (std::is_same_v<T, run::StartMark>) out.start();
          if constexpr (std::is_same_v<T, run::RunEvent>) out.event(p);
          if constexpr (std::is_same_v<T, run::EndRecord>) outcome = p.outcome;
          if constexpr (std::is_same_v<T, run::FrameRecord>)
            for (std::uint64_t i = 0; i < p.count; ++i) out.frame(p.seconds, p.input);
        },
        *piece);
  }
  return out.finish(outcome);
}

ReplayOutcome replayed(const std::string& bytes,
                       std::vector<std::pair<std::string, PrefStore::Value>>* store = nullptr,
                       std::string* results = nullptr, const std::string& content = kContent) {
  run::Replay replay([](const std::string&) {});
  if (auto refused = replay.open(bytes, content, [](const std::string&) {})) return *refused;
  const ReplayOutcome outcome = replay.play();
  if (store) *store = replay.host().prefs().entries();
  if (results)
    if (auto text = replay.host().files().readText(kResults)) *results = *text;
  return outcome;
}

TEST(RecordReplay, TheDemoRouteReplaysToItsOutcome) {
  const Recorded demo = record(demoScript());
  std::vector<std::pair<std::string, PrefStore::Value>> store;
  std::string results;
  const ReplayOutcome outcome = replayed(demo.bytes, &store, &results);
  EXPECT_EQ(outcome.kind, ReplayOutcome::Kind::Matched) << outcome.message;
  EXPECT_EQ(store, demo.store);
  EXPECT_EQ(results, demo.results);
  EXPECT_NE(results.find("ABC,100"), std::string::npos) << results;

  // The time line marks the answers where they were given.
  run::Replay replay([](const std::string&) {});
  ASSERT_EQ(replay.open(demo.bytes, kContent, [](const std::string&) {}), std::nullopt);
  const auto& marks = replay.marks();
  const auto greet = std::find_if(marks.begin(), marks.end(), [](const run::ReplayMark& m) {
    return m.control == "Canvas/1/Greet and smile";
  });
  ASSERT_NE(greet, marks.end());
  EXPECT_TRUE(greet->answer);
  EXPECT_GT(greet->time, 12.0);  // after the intro
  EXPECT_LT(greet->time, replay.duration());
  const auto menu = std::find_if(marks.begin(), marks.end(),
                                 [](const run::ReplayMark& m) { return m.control == "Canvas/Restaurant"; });
  ASSERT_NE(menu, marks.end());
  EXPECT_FALSE(menu->answer);
}

TEST(RecordReplay, ARecordingThatDepartsFromItsRunIsCaughtAtTheFrame) {
  const Recorded demo = record(demoScript());
  // The first answer given as another one: the replay clicks what the input says, and the run then
  // does something else than the recording says it did.
  std::uint64_t frame = 0, changed = 0;
  const std::string bytes = rewritten(demo.bytes, [&](run::RecordingPiece& p) {
    if (auto* f = std::get_if<run::FrameRecord>(&p)) {
      frame += f->count;
      for (auto& click : f->input.clicks)
        if (click.control.path == "Canvas/1/Greet and smile") {
          click.control.path = "Canvas/1/Keep stocking the cooler";
          changed = frame;
        }
    }
    return true;
  });
  ASSERT_GT(changed, 0u);
  const ReplayOutcome outcome = replayed(bytes);
  EXPECT_EQ(outcome.kind, ReplayOutcome::Kind::Diverged);
  EXPECT_EQ(outcome.step, changed);
  EXPECT_NE(outcome.message.find("frame " + std::to_string(changed) + " ("), std::string::npos)
      << outcome.message;
  EXPECT_NE(outcome.message.find(
                "the recorded run stored 5 under TamwickScore; the replay stored \"Keep stocking the cooler, "
                "Incorrect\" under 1"),
            std::string::npos)
      << outcome.message;
}

// The results file of earlier runs and a store with their keys: the run appends to the one and
// keeps what the start scene does not reset of the other, and so does its replay.
TEST(RecordReplay, TheStoreAndTheDataFilesARunBeganWithArePutBack) {
  const Recorded later =
      record(demoScript(), {{"InterviewScore", 3}, {"TamwickInitials", std::string("OLD")}},
             {{kResults, "Initials,Score\nXYZ,55\n"}});
  EXPECT_EQ(later.results, "Initials,Score\nXYZ,55\nABC,100\n");
  std::vector<std::pair<std::string, PrefStore::Value>> store;
  std::string results;
  const ReplayOutcome outcome = replayed(later.bytes, &store, &results);
  EXPECT_EQ(outcome.kind, ReplayOutcome::Kind::Matched) << outcome.message;
  EXPECT_EQ(store, later.store);
  EXPECT_EQ(results, later.results);

  // Without the file as it was, the run writes the header a new file gets, and the replay says so.
  const ReplayOutcome without = replayed(rewritten(
      later.bytes, [](run::RecordingPiece& p) { return !std::holds_alternative<run::FileSeed>(p); }));
  EXPECT_EQ(without.kind, ReplayOutcome::Kind::Diverged);
  EXPECT_NE(without.message.find("appended"), std::string::npos) << without.message;
}

TEST(RecordReplay, OtherContentIsRefusedBeforeAnythingRuns) {
  const Recorded demo = record("scene 1. Initials\ntype ABC\nclick Canvas/Submit\nscene 2. Module Select\n");
  testing::TempDir tmp;
  const fs::path copy = fs::path(tmp.path()) / "content";
  fs::copy(kContent, copy, fs::copy_options::recursive);
  EXPECT_EQ(replayed(demo.bytes, nullptr, nullptr, copy.string()).kind, ReplayOutcome::Kind::Matched);
  // One space more in one scene file is other content, even though it runs the same.
  std::ofstream(copy / "scenes/bonus.json", std::ios::app) << " ";
  const ReplayOutcome outcome = replayed(demo.bytes, nullptr, nullptr, copy.string());
  EXPECT_EQ(outcome.kind, ReplayOutcome::Kind::Refused);
  EXPECT_NE(outcome.message.find("recorded with other content"), std::string::npos) << outcome.message;
}

// The program's exit code tells a matched replay (0) from one that departs (1) and from a file it
// will not play (2), each with its reason.
class ReplayProgram : public apptest::ProgramRun {};

TEST_F(ReplayProgram, ExitCodesTellMatchedFromDepartedFromRefused) {
  const fs::path rec = dir_ / "demo.rec";
  const apptest::Result demo =
      program("demo --data-dir " + apptest::quoted(dir_ / "data") + " --record " + apptest::quoted(rec));
  ASSERT_EQ(demo.code, 0) << demo.err;
  EXPECT_NE(demo.out.find("frames ("), std::string::npos) << demo.out;
  const std::string bytes = readAll(rec);

  struct Case {
    const char* what;
    std::string bytes;
    int code;
    const char* says;
  };
  std::string changed = bytes;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  const std::string departed = rewritten(bytes, [](run::RecordingPiece& p) {
    if (auto* f = std::get_if<run::FrameRecord>(&p))
      for (auto& click : f->input.clicks)
        if (click.control.path == "Canvas/2/Repeat the order back")
          click.control.path = "Canvas/2/Start without a word";
    return true;
  });
  const Case cases[] = {
      {"as recorded", bytes, 0, "ends with the recorded outcome"},
      {"cut short", bytes.substr(0, bytes.size() - 100), 2, "it is cut short"},
      {"one byte changed", changed, 2, "it is damaged"},
      {"another file", "Initials,Score\n", 2, "it is not a recording of a run"},
      {"departing", departed, 1, "departs from the recording at frame "},
  };
  for (const Case& c : cases) {
    const fs::path file = write(std::string(c.what) + ".rec", c.bytes);
    const apptest::Result r = program("replay --quiet " + apptest::quoted(file));
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.what << ": " << r.out << r.err;
  }
  const apptest::Result missing = program("replay " + apptest::quoted(dir_ / "none.rec"));
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("there is no such file"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace trainer::app

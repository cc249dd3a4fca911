// The recording's file format: what is written reads back exactly, a file that is cut short,
// changed or of another version is refused, and a front end's measured input stays small.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/Recording.h"

namespace trainer::run {
namespace {

// The store mixes a string with a negative and a zero integer, so that both value types and the
// sign have to survive the round trip.
RecordingFacts someFacts() {
  RecordingFacts f;
  f.contentDigest = 0x0123456789abcdefull;
  f.scene = "1. Initials";
  f.dataPath = "memory/";
  f.timeScale = 1.5;
  f.authorMode = true;
  f.driver = "test";
  f.store = {{"Initials", std::string("ABC")}, {"TamwickScore", -5}, {"Zero", 0}};
  return f;
}

// A frame of every kind of input, held and of the frame alone, on and off the grids.
std::vector<std::pair<double, FrameInput>> someFrames() {
  std::vector<std::pair<double, FrameInput>> out;
  // One input is carried through the whole list and altered step by step, so each frame differs
  // from the one before only in what is set or cleared between them. Moving a line changes all the
  // frames after it.
  FrameInput in;
  out.push_back({1.0 / 72, in});
  out.push_back({1.0 / 72, in});  // alike: a run of frames
  out.push_back({1.0 / 72, in});
  in.pointer = UiPointer{{0.25f, 1.5f, -0.125f}, {0.0f, 0.0f, 1.0f}, true};
  // 0.015625 is 1/64, an exact power of two; the 0.0166 used further down has no exact binary
  // form.
  out.push_back({0.015625, in});  // on the time grid
  in.pointer->down = false;
  in.pointer->direction = {0.1f, -0.2f, 0.97f};  // off the grid: written whole
  in.touchpadDown = true;
  out.push_back({0.0166, in});
  in.clearEvents();
  in.pointer.reset();  // gone, then back with its old values
  in.headsetOn = false;
  in.leftConnected = in.rightConnected = true;
  in.activeController = ControllerId::RightRemote;
  // The head has a rotation but no position here, and gains the position in a later frame, so both
  // states of the optional are covered.
  in.head = TrackedPose{std::nullopt, {0.0f, 0.70710678f, 0.0f, 0.70710678f}};
  in.left = TrackedPose{glm::vec3{-0.2f, 1.2f, 0.3f}, {0, 0, 0, 1}};
  in.right = TrackedPose{glm::vec3{0.2f, 1.2f, 0.3f}, {0.5f, 0.5f, 0.5f, 0.5f}};
  in.readyClips = {{"Player", 0}, {"Spheres/Idle", 2}};
  in.clicks = {{{"Canvas/1/Greet and smile", 0}, false}, {{"Canvas/5/Wax paper", 1}, true}};
  in.aims = {{{"Right Hand", 0}, {1.0f, 1.6f, 2.0f}}};
  in.touchpadUp = true;
  out.push_back({0.0166, in});
  in.clearEvents();
  in.readyClips.clear();
  in.clipsByPage = true;
  in.head->position = glm::vec3{0.0f, 1.6f, 0.0f};
  in.pointer = UiPointer{{0.25f, 1.5f, -0.125f}, {0.1f, -0.2f, 0.97f}, false};
  // Negative zero compares equal to zero, so only a comparison of bits can tell whether its sign
  // was kept.
  out.push_back({-0.0, in});
  out.push_back({0.1, in});
  return out;
}

std::vector<RunEvent> someEvents() {
  using K = RunEvent::Kind;
  // The integer is the smallest an int can hold, written as a subtraction because 2147483648 does
  // not fit in an int. The stored string has a line break, a comma and quotes, which would upset a
  // format that relied on separators, and the FileWrite has an empty text.
  return {{K::Click, "Canvas/Submit", 3, 0, {}},
          {K::Scene, "2. Module Select", 0, 0, {}},
          {K::StoreInt, "TamwickScore", 0, -2147483647 - 1, {}},
          {K::StoreString, "ONE", 0, 0, "a\nb,\"c\""},
          {K::StoreDelete, "ONE", 0, 0, {}},
          {K::StoreDeleteAll, {}, 0, 0, {}},
          {K::FileAppend, "memory/x.csv", 0, 0, "ABC,5\n"},
          {K::FileWrite, "memory/x.csv", 0, 0, ""},
          {K::FileDelete, "memory/x.csv", 0, 0, {}}};
}

// Builds the sample that the format tests share. The order is part of the format's use: file
// seeds, then start(), then events and frames, then finish() with the outcome digest.
std::string someRecording() {
  RecordingWriter w(someFacts());
  w.seed({"memory/Saved.csv", std::string("Initials,Score\nXY,5\n")});
  // A seed without text must read back as nullopt, distinct from a file that exists and is empty.
  w.seed({"memory/none.csv", std::nullopt});
  w.start();
  for (const RunEvent& e : someEvents()) w.event(e);
  for (const auto& [seconds, input] : someFrames()) w.frame(seconds, input);
  // An event after the last frame shows that events keep their place among the frames and are not
  // gathered at the front.
  w.event(someEvents().front());
  return w.finish(0xfeedfacecafebeefull);
}

// Copies the bits out so that doubles can be compared exactly, telling -0.0 from 0.0 where ==
// would not.
std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(RecordingTest, WhatIsWrittenReadsBackExactly) {
  const std::string bytes = someRecording();
  ASSERT_EQ(RecordingReader::validate(bytes), std::nullopt);
  RecordingReader r(bytes);
  const RecordingFacts want = someFacts();
  EXPECT_EQ(r.facts().contentDigest, want.contentDigest);
  EXPECT_EQ(r.facts().scene, want.scene);
  EXPECT_EQ(r.facts().dataPath, want.dataPath);
  EXPECT_EQ(r.facts().timeScale, want.timeScale);
  EXPECT_TRUE(r.facts().authorMode);
  EXPECT_EQ(r.facts().driver, want.driver);
  EXPECT_EQ(r.facts().store, want.store);

  std::vector<RecordingPiece> pieces;
  while (auto p = r.next()) pieces.push_back(std::move(*p));
  ASSERT_EQ(r.problem(), std::nullopt);
  std::size_t at = 0;
  // Takes the next piece and insists on its type. The pointer argument is always null and serves
  // only to choose T. Failure throws, because the lambda returns a reference and would have
  // nothing valid to refer to.
  auto nextIs = [&]<class T>(T*) -> const T& {
    EXPECT_LT(at, pieces.size());
    if (at >= pieces.size()) throw std::runtime_error("too few pieces");
    const T* p = std::get_if<T>(&pieces[at++]);
    if (!p) throw std::runtime_error("a piece of another kind at " + std::to_string(at - 1));
    return *p;
  };
  const FileSeed& seed = nextIs(static_cast<FileSeed*>(nullptr));
  EXPECT_EQ(seed.path, "memory/Saved.csv");
  EXPECT_EQ(seed.text, "Initials,Score\nXY,5\n");
  EXPECT_EQ(nextIs(static_cast<FileSeed*>(nullptr)).text, std::nullopt);
  nextIs(static_cast<StartMark*>(nullptr));
  for (const RunEvent& e : someEvents()) EXPECT_EQ(nextIs(static_cast<RunEvent*>(nullptr)), e);
  // The frames, with the alike ones in one run.
  std::vector<std::pair<double, FrameInput>> frames;
  // A record stands for count equal frames, so the three alike ones at the start may arrive as a
  // single record. Unfolding them allows a comparison frame by frame with the list that was
  // written.
  while (at < pieces.size() && std::holds_alternative<FrameRecord>(pieces[at])) {
    const auto& f = std::get<FrameRecord>(pieces[at++]);
    for (std::uint64_t i = 0; i < f.count; ++i) frames.push_back({f.seconds, f.input});
  }
  const auto want_frames = someFrames();
  ASSERT_EQ(frames.size(), want_frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(bitsOf(frames[i].first), bitsOf(want_frames[i].first)) << "frame " << i;
    EXPECT_EQ(frames[i].second, want_frames[i].second) << "frame " << i;
  }
  EXPECT_EQ(nextIs(static_cast<RunEvent*>(nullptr)), someEvents().front());
  const EndRecord& end = nextIs(static_cast<EndRecord*>(nullptr));
  EXPECT_EQ(end.frames, want_frames.size());
  EXPECT_EQ(end.outcome, 0xfeedfacecafebeefull);
  // Nothing may follow the end record.
  EXPECT_EQ(at, pieces.size());
}

TEST(RecordingTest, EveryChangedByteAndEveryCutIsRefused) {
  const std::string bytes = someRecording();
  using Kind = RecordingProblem::Kind;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // None of the masks is zero, so the byte really changes each time: the lowest bit, the highest
    // bit, then all eight.
    for (int flip : {0x01, 0x80, 0xff}) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      const auto problem = RecordingReader::validate(changed);
      ASSERT_TRUE(problem) << "byte " << i << " ^ " << flip;
      // The kind of problem depends on where the change lies. Bytes 0 to 7 identify the format,
      // bytes 8 to 11 hold the version, and a change in anything later counts as damage.
      if (i < 8)
        EXPECT_EQ(problem->kind, Kind::NotARecording) << i;
      else if (i < 12)
        EXPECT_EQ(problem->kind, Kind::OtherVersion) << i;
      else
        EXPECT_EQ(problem->kind, Kind::Damaged) << i << ": " << problem->message;
    }
  }
  // Starts at 1 because the empty string is not seen as a cut recording; it is checked below as
  // NotARecording.
  for (std::size_t n = 1; n < bytes.size(); ++n) {
    const auto problem = RecordingReader::validate(bytes.substr(0, n));
    ASSERT_TRUE(problem) << n;
    EXPECT_EQ(problem->kind, Kind::Truncated) << n << ": " << problem->message;
    EXPECT_NE(problem->message.find("cut short"), std::string::npos) << problem->message;
  }
  // Surplus bytes are damage too, so a valid recording must end exactly where its content does.
  EXPECT_EQ(RecordingReader::validate(bytes + "x")->kind, Kind::Damaged);
  EXPECT_EQ(RecordingReader::validate("")->kind, Kind::NotARecording);
  EXPECT_EQ(RecordingReader::validate("Initials,Score\nABC,100\n")->kind, Kind::NotARecording);
}

TEST(RecordingTest, AnotherVersionIsNamed) {
  std::string bytes = someRecording();
  // The version starts at byte 8 with its low byte first, so a 2 here reads as version 2. The rest
  // of the file is left as it was, which means the version has to be judged before any check for
  // damage.
  bytes[8] = 2;
  const auto problem = RecordingReader::validate(bytes);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->kind, RecordingProblem::Kind::OtherVersion);
  EXPECT_EQ(problem->message, "it is a recording of version 2; this program plays version 1");
}

// A page's frames come at a rate of their own, and its pointer moves in small steps: on their grids
// each frame costs a byte or two, and reads back as the host was given it.
TEST(RecordingTest, AFrontEndsMeasuredInputIsSmallAndExact) {
  FrameTimeGrid grid;
  RecordingWriter w(RecordingFacts{});
  w.start();
  const std::size_t before = w.size();
  std::vector<std::pair<double, FrameInput>> given;
  double sum = 0, total = 0;
  constexpr int kFrames = 6000;
  for (int i = 0; i < kFrames; ++i) {
    // 60 Hz with a jitter of up to a millisecond either way.
    const double measured = 1.0 / 60 + 0.001 * std::sin(i * 1.7);
    total += measured;
    // The grid returns a rounded time. Rounding each frame by itself could let the errors add up
    // over 6000 frames, which is why the two sums are compared after the loop.
    const double seconds = grid.next(measured);
    sum += seconds;
    FrameInput in;
    in.clipsByPage = true;
    // The direction drifts slowly and the button changes every 40 frames: down for frames 0 to 39,
    // up for 40 to 79, and so on.
    in.pointer = UiPointer{{0.0f, 1.6f, 0.0f}, {std::sin(i * 0.001f) * 0.3f, 0.1f, 0.95f}, (i / 40) % 2 == 0};
    // Has to come before both the write and the copy into given, since the snapped input is what
    // must read back exactly.
    snapToGrids(in);
    w.frame(seconds, in);
    given.push_back({seconds, in});
  }
  // The host's clock keeps to the page's within one step of the grid.
  EXPECT_NEAR(sum, total, std::ldexp(1.0, -kTimeGridBits));
  const std::string bytes = w.finish(0);
  // Allows 6 bytes a frame on average, 36000 in total, with the end of the recording included.
  EXPECT_LT(bytes.size() - before, static_cast<std::size_t>(kFrames) * 6)
      << "bytes for " << kFrames << " frames";
  RecordingReader r(bytes);
  std::size_t i = 0;
  while (auto p = r.next())
    if (const auto* f = std::get_if<FrameRecord>(&*p))
      for (std::uint64_t k = 0; k < f->count; ++k, ++i) {
        // Guards the index into given; the check after the loop catches the opposite case, too few
        // frames.
        ASSERT_LT(i, given.size());
        ASSERT_EQ(bitsOf(f->seconds), bitsOf(given[i].first)) << i;
        ASSERT_EQ(f->input, given[i].second) << i;
      }
  EXPECT_EQ(i, given.size());
}

TEST(RecordingTest, SnappingKeepsWhatIsOnTheGridAndLeavesWhatCannotBe) {
  EXPECT_EQ(snapped(0.25f, 12), 0.25f);
  // With 12 bits the step is 1/4096. A third is 1365.33 steps and goes to 1365, while 0.25 is
  // exactly 1024 steps and stays as it is.
  EXPECT_EQ(snapped(1.0f / 3, 12), 1365.0f / 4096);
  // This is about -0.04 of a step, which rounds to zero; plain rounding would keep the minus sign.
  EXPECT_EQ(std::signbit(snapped(-0.00001f, 12)), false);  // no negative zero
  EXPECT_EQ(snapped(3e38f, 12), 3e38f);                    // too large for the grid: kept
  EXPECT_TRUE(std::isnan(snapped(std::nanf(""), 12)));
}

TEST(RecordingTest, TheOutcomeDigestFollowsWhatTheRunWrote) {
  using K = RunEvent::Kind;
  auto digest = [](const std::vector<RunEvent>& events) {
    OutcomeDigest d;
    for (const auto& e : events) d.event(e);
    return d.value();
  };
  const std::vector<RunEvent> run{{K::StoreInt, "TamwickScore", 0, 100, {}},
                                  {K::StoreString, "ONE", 0, 0, "A"},
                                  {K::FileAppend, "memory/T.csv", 0, 0, "ABC,100\n"}};
  const auto base = digest(run);
  // Clicks and scenes are not the outcome; each write, its value and its place are.
  auto more = run;
  // The click goes between two writes and the scene after the last, so neither position may affect
  // the digest.
  more.insert(more.begin() + 1, {K::Click, "Canvas/Submit", 0, 0, {}});
  more.push_back({K::Scene, "0. Start", 0, 0, {}});
  EXPECT_EQ(digest(more), base);
  // Changes one write at a time, the number for the integer and the text for the others, and each
  // change must show.
  for (std::size_t i = 0; i < run.size(); ++i) {
    auto changed = run;
    if (changed[i].kind == K::StoreInt)
      changed[i].number = 95;
    else
      changed[i].text += "x";
    EXPECT_NE(digest(changed), base) << i;
  }
  // The same writes in another order, with the last one missing, or with 100 stored as a string in
  // place of an integer must each give another digest.
  EXPECT_NE(digest({run[1], run[0], run[2]}), base);
  EXPECT_NE(digest({run[0], run[1]}), base);
  EXPECT_NE(digest({{K::StoreString, "TamwickScore", 0, 0, "100"}, run[1], run[2]}), base);
}

}  // namespace
}  // namespace trainer::run

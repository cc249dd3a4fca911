/*
 * Turns a run into a compact byte string and reads it back piece by piece. The writer puts down
 * the facts, then tagged records in which a frame holds only what differs from the frame before,
 * and finally an end record and a checksum. The reader keeps the same state as the writer, that is
 * the known values, grid steps and names, and updates it at the same points. Both sides must
 * therefore handle fields in the same order, or every later difference decodes wrongly. `check`
 * tests the envelope of the bytes before a reader decodes the records.
 */
#include "run/Recording.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "platform/Fnv1a.h"

namespace trainer::run {

namespace {

// Record tags.
constexpr std::uint8_t kFrameTime = 0x01;  // frame tags are 0x01-0x07, or 0x00: nothing new
constexpr std::uint8_t kFrameHeld = 0x02;
constexpr std::uint8_t kFrameEvents = 0x04;
// Followed by the number of further frames that equal the one before.
constexpr std::uint8_t kRepeats = 0x08;
constexpr std::uint8_t kSeed = 0x10;
constexpr std::uint8_t kStart = 0x11;
constexpr std::uint8_t kEventBase = 0x20;  // + RunEvent::Kind
constexpr std::uint8_t kEnd = 0x7f;
// The reader takes tags up to this kind as events, so a kind added after FileDelete must move this
// bound.
constexpr std::uint8_t kLastEventKind = static_cast<std::uint8_t>(RunEvent::Kind::FileDelete);

// Bits of the held state's mask.
constexpr std::uint64_t kFlags = std::uint64_t{1} << 0;
constexpr std::uint64_t kActive = std::uint64_t{1} << 1;
constexpr std::uint64_t kPointerOrigin = std::uint64_t{1} << 2;
constexpr std::uint64_t kPointerDirection = std::uint64_t{1} << 3;
constexpr std::uint64_t kHeadPosition = std::uint64_t{1} << 4;
constexpr std::uint64_t kHeadRotation = std::uint64_t{1} << 5;
constexpr std::uint64_t kLeftPosition = std::uint64_t{1} << 6;
constexpr std::uint64_t kLeftRotation = std::uint64_t{1} << 7;
constexpr std::uint64_t kRightPosition = std::uint64_t{1} << 8;
constexpr std::uint64_t kRightRotation = std::uint64_t{1} << 9;
// The highest mask bit; the reader refuses a mask with anything above it, so a new bit needs its
// shift of 11 raised too.
constexpr std::uint64_t kReadyClips = std::uint64_t{1} << 10;
// Bits of the held flags word.
constexpr std::uint64_t kHeadsetOn = std::uint64_t{1} << 0;
constexpr std::uint64_t kLeftConnected = std::uint64_t{1} << 1;
constexpr std::uint64_t kRightConnected = std::uint64_t{1} << 2;
constexpr std::uint64_t kClipsByPage = std::uint64_t{1} << 3;
constexpr std::uint64_t kPointer = std::uint64_t{1} << 4;
constexpr std::uint64_t kPointerDown = std::uint64_t{1} << 5;
constexpr std::uint64_t kHead = std::uint64_t{1} << 6;
constexpr std::uint64_t kHeadTracked = std::uint64_t{1} << 7;
constexpr std::uint64_t kLeft = std::uint64_t{1} << 8;
// The tenth and last flag; the reader's shift of 10 depends on it.
constexpr std::uint64_t kRight = std::uint64_t{1} << 9;
// Bits of a frame's events.
constexpr std::uint64_t kTouchpadDown = std::uint64_t{1} << 0;
constexpr std::uint64_t kTouchpadUp = std::uint64_t{1} << 1;
constexpr std::uint64_t kClicks = std::uint64_t{1} << 2;
constexpr std::uint64_t kAims = std::uint64_t{1} << 3;
// Where each value's channel starts.
constexpr int kChPointerOrigin = 0;
// A position or direction takes three channels and a rotation four: the head's rotation starts at
// 9, so the left position starts at 13.
constexpr int kChPointerDirection = 3;
constexpr int kChHeadPosition = 6;
constexpr int kChHeadRotation = 9;
constexpr int kChLeftPosition = 13;
constexpr int kChLeftRotation = 16;
constexpr int kChRightPosition = 20;
constexpr int kChRightRotation = 23;

// Comparing bit patterns tells -0 from 0 and finds a NaN equal to itself, neither of which ==
// does.
std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The step of `value` on the grid of 2^-bits, when the grid holds it exactly.
std::optional<std::int64_t> stepOf(float value, int bits) {
  // Infinity and NaN have no step, so they are written whole.
  if (!std::isfinite(value)) return std::nullopt;
  const float scaled = std::ldexp(value, bits);
  // Below 2^24 a float holds every whole number exactly. With 2 bits, 0.75 scales to 3 and is step
  // 3, while 0.3 scales to about 1.2 and has no step.
  if (!(std::fabs(scaled) < 16777216.0f) || std::trunc(scaled) != scaled) return std::nullopt;
  const auto step = static_cast<std::int64_t>(scaled);
  // Step 0 turns back into +0, so -0 fails this comparison and keeps its sign by being written
  // whole.
  if (bitsOf(std::ldexp(static_cast<float>(step), -bits)) != bitsOf(value)) return std::nullopt;  // -0
  return step;
}
std::optional<std::int64_t> stepOf(double value, int bits) {
  if (!std::isfinite(value)) return std::nullopt;
  const double scaled = std::ldexp(value, bits);
  // The same test for a double, which holds every whole number below 2^53 exactly.
  if (!(std::fabs(scaled) < 9007199254740992.0) || std::trunc(scaled) != scaled) return std::nullopt;
  const auto step = static_cast<std::int64_t>(scaled);
  if (bitsOf(std::ldexp(static_cast<double>(step), -bits)) != bitsOf(value)) return std::nullopt;
  return step;
}

// A value as the change of its channel's step, shifted left one; or 1 and the value whole.
void putFloat(ByteWriter& out, float value, int bits, std::int64_t& last) {
  if (const auto step = stepOf(value, bits)) {
    // Zigzag makes small changes of either sign small numbers: from step 5 to step 3 the change is
    // -2, which becomes 3 and is written as 6. The low bit stays 0 to mark a step.
    out.varint(zigzag(*step - last) << 1);
    last = *step;
  } else {
    // The whole form leaves `last` alone, and so does the reader, so the next step is still
    // counted from the latest value that was on the grid.
    out.varint(1);
    out.float32(value);
  }
}
bool getFloat(ByteReader& in, int bits, std::int64_t& last, float& value) {
  const std::uint64_t code = in.varint();
  if (code & 1) {
    value = in.float32();
    // Of the odd codes only 1 is ever written; another one means damage.
    return code == 1 && in.ok();
  }
  const std::int64_t step = last + unzigzag(code >> 1);
  // The same bound as in the writer's `stepOf`, so the conversion to float below is exact.
  if (!(std::llabs(step) < 16777216)) return false;
  last = step;
  value = std::ldexp(static_cast<float>(step), -bits);
  return in.ok();
}

// Clicks, aims and touchpad changes are left out, since they belong to one frame and `frame` asks
// for them separately.
bool sameHeld(const FrameInput& a, const FrameInput& b) {
  return a.headsetOn == b.headsetOn && a.leftConnected == b.leftConnected &&
         a.rightConnected == b.rightConnected && a.activeController == b.activeController &&
         a.clipsByPage == b.clipsByPage && a.pointer == b.pointer && a.head == b.head && a.left == b.left &&
         a.right == b.right && a.readyClips == b.readyClips;
}

std::uint64_t flagsOf(const FrameInput& in) {
  std::uint64_t f = 0;
  if (in.headsetOn) f |= kHeadsetOn;
  if (in.leftConnected) f |= kLeftConnected;
  if (in.rightConnected) f |= kRightConnected;
  if (in.clipsByPage) f |= kClipsByPage;
  // Whether an optional value is there is told by its flag, and its numbers travel apart from it.
  // A pointer that is held down sets two bits, one that is up sets one.
  if (in.pointer) f |= kPointer | (in.pointer->down ? kPointerDown : 0);
  if (in.head) f |= kHead | (in.head->position ? kHeadTracked : 0);
  if (in.left) f |= kLeft;
  if (in.right) f |= kRight;
  return f;
}

// The low 32 bits of the hash over the magic, the version and the length, which fill the first 20
// bytes.
std::uint32_t fileHeaderCheck(std::string_view first20) {
  return static_cast<std::uint32_t>(Fnv1a::of(first20));
}

}  // namespace

// ---------------------------------------------------------------- events and the outcome

std::string RunEvent::describe() const {
  switch (kind) {
    case Kind::Click:
      // `nth` counts from zero, so 3 is shown as the 4th, and 0 is not mentioned.
      return nth ? fmt::format("clicked {} (the {}th of that path)", name, nth + 1) : "clicked " + name;
    case Kind::Scene:
      return fmt::format("entered the scene \"{}\"", name);
    case Kind::StoreInt:
      return fmt::format("stored {} under {}", number, name);
    case Kind::StoreString:
      return fmt::format("stored \"{}\" under {}", text, name);
    case Kind::StoreDelete:
      return "deleted " + name;
    case Kind::StoreDeleteAll:
      return "deleted every key";
    case Kind::FileAppend:
      return fmt::format("appended {} bytes to {}", text.size(), name);
    case Kind::FileWrite:
      return fmt::format("wrote {} bytes to {}", text.size(), name);
    case Kind::FileDelete:
      return "deleted " + name;
  }
  return {};
}

void OutcomeDigest::event(const RunEvent& e) {
  // Clicks and scene changes do not count towards the outcome; only changes to the store and the
  // files do.
  if (e.kind == RunEvent::Kind::Click || e.kind == RunEvent::Kind::Scene) return;
  digest_.addNumber(static_cast<std::uint8_t>(e.kind))
      .addField(e.name)
      .addNumber(static_cast<std::uint32_t>(e.number));
  digest_.addField(e.text);
}

// ---------------------------------------------------------------- writing

RecordingWriter::RecordingWriter(const RecordingFacts& facts) {
  // The two zero fields land at bytes 12 and 20, where `finish` patches them. Changing the size of
  // anything before them means changing those offsets as well.
  for (char c : kRecordingMagic) out_.byte(static_cast<std::uint8_t>(c));
  out_.fixed(kRecordingVersion, 4);
  out_.fixed(0, 8);  // the length, once known
  out_.fixed(0, 4);  // the header's check, with it
  out_.fixed(facts.contentDigest, 8);
  out_.text(facts.scene);
  out_.text(facts.dataPath);
  out_.float64(facts.timeScale);
  out_.byte(facts.authorMode ? 1 : 0);
  out_.text(facts.driver);
  out_.varint(facts.store.size());
  for (const auto& [key, value] : facts.store) {
    out_.text(key);
    // A type byte goes before each stored value, 0 for a number and 1 for a string, because the
    // reader must know which decoding to use.
    if (const auto* n = std::get_if<std::int32_t>(&value)) {
      out_.byte(0);
      out_.signedVarint(*n);
    } else {
      out_.byte(1);
      out_.text(std::get<std::string>(value));
    }
  }
}

// A text is spelled out once, after a 0, and is later given by its place counted from 1. If "a"
// and "b" came first, "b" is written as 2 from then on. The reader builds the same list, so names
// must be read in the order they were written.
void RecordingWriter::name(const std::string& text) {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == text) {
      out_.varint(i + 1);
      return;
    }
  out_.varint(0);
  out_.text(text);
  names_.push_back(text);
}

void RecordingWriter::ref(const ObjectRef& r) {
  name(r.path);
  out_.varint(r.nth);
}

// Writes the counted equal frames as one record. Whatever writes another record calls this first,
// or the repeats would land behind something that happened after them.
void RecordingWriter::flushRepeats() {
  if (!repeats_) return;
  out_.byte(kRepeats);
  out_.varint(repeats_);
  repeats_ = 0;
}

void RecordingWriter::seed(const FileSeed& seed) {
  flushRepeats();
  out_.byte(kSeed);
  name(seed.path);
  // The presence byte keeps a file that is not there apart from one that is empty.
  out_.byte(seed.text ? 1 : 0);
  if (seed.text) out_.text(*seed.text);
}

void RecordingWriter::start() {
  flushRepeats();
  out_.byte(kStart);
}

void RecordingWriter::event(const RunEvent& e) {
  flushRepeats();
  // The kind's number becomes part of the tag, so the order of the enumerators is part of the
  // format. Each kind writes just the fields it uses, and `next` reads the same ones.
  out_.byte(static_cast<std::uint8_t>(kEventBase + static_cast<std::uint8_t>(e.kind)));
  switch (e.kind) {
    case RunEvent::Kind::Click:
      name(e.name);
      out_.varint(e.nth);
      break;
    case RunEvent::Kind::StoreInt:
      name(e.name);
      out_.signedVarint(e.number);
      break;
    case RunEvent::Kind::StoreString:
    case RunEvent::Kind::FileAppend:
    case RunEvent::Kind::FileWrite:
      name(e.name);
      out_.text(e.text);
      break;
    case RunEvent::Kind::Scene:
    case RunEvent::Kind::StoreDelete:
    case RunEvent::Kind::FileDelete:
      name(e.name);
      break;
    case RunEvent::Kind::StoreDeleteAll:
      break;
  }
}

void RecordingWriter::frame(double seconds, const FrameInput& input) {
  // Repeated frames count too, so the end record gives the number of frames run and not of
  // records.
  ++frames_;
  const bool newTime = bitsOf(seconds) != bitsOf(seconds_);
  const bool newHeld = !sameHeld(input, held_);
  const bool events = input.hasEvents();
  // A frame that brings nothing new costs no bytes yet. Three of them after a full frame end up as
  // one record with the count 3. A frame with events is never folded in this way.
  if (!newTime && !newHeld && !events) {
    ++repeats_;
    return;
  }
  flushRepeats();
  // At least one part is new here, so the tag lies between 1 and 7: a new time together with
  // events gives 5.
  out_.byte(static_cast<std::uint8_t>((newTime ? kFrameTime : 0) | (newHeld ? kFrameHeld : 0) |
                                      (events ? kFrameEvents : 0)));
  if (newTime) {
    // Coded like `putFloat`, but on the time grid and with a double as the whole form. An even
    // frame time is written once, as later frames do not mark it as new.
    if (const auto step = stepOf(seconds, kTimeGridBits)) {
      out_.varint(zigzag(*step - channels_.time) << 1);
      channels_.time = *step;
    } else {
      out_.varint(1);
      out_.float64(seconds);
    }
    seconds_ = seconds;
  }
  if (newHeld) writeState(input);
  if (events) writeEvents(input);
}

// Works out first which parts changed, writes that as a mask, and then writes the marked parts in
// the order of their bits, which is the order `readState` expects.
void RecordingWriter::writeState(const FrameInput& in) {
  float* known = channels_.known;
  std::int64_t* steps = channels_.steps;
  // Compares with the values last written to these channels, which outlive the pointer or pose
  // they came from. A pointer that goes away and comes back at the same place needs only its flag.
  auto changed = [&](int channel, const float* values, int n) {
    for (int i = 0; i < n; ++i)
      if (bitsOf(values[i]) != bitsOf(known[channel + i])) return true;
    return false;
  };
  std::uint64_t mask = 0;
  const std::uint64_t flags = flagsOf(in);
  if (flags != flagsOf(held_)) mask |= kFlags;
  if (in.activeController != held_.activeController) mask |= kActive;
  if (in.pointer) {
    if (changed(kChPointerOrigin, &in.pointer->origin[0], 3)) mask |= kPointerOrigin;
    if (changed(kChPointerDirection, &in.pointer->direction[0], 3)) mask |= kPointerDirection;
  }
  auto pose = [&](const std::optional<TrackedPose>& p, int position, int rotation, std::uint64_t positionBit,
                  std::uint64_t rotationBit) {
    if (!p) return;
    // An untracked pose has no position; its channels keep their old values and the mask leaves
    // them out.
    if (p->position && changed(position, &(*p->position)[0], 3)) mask |= positionBit;
    if (changed(rotation, &p->rotation[0], 4)) mask |= rotationBit;
  };
  pose(in.head, kChHeadPosition, kChHeadRotation, kHeadPosition, kHeadRotation);
  pose(in.left, kChLeftPosition, kChLeftRotation, kLeftPosition, kLeftRotation);
  pose(in.right, kChRightPosition, kChRightRotation, kRightPosition, kRightRotation);
  if (in.readyClips != held_.readyClips) mask |= kReadyClips;

  out_.varint(mask);
  if (mask & kFlags) out_.varint(flags);
  if (mask & kActive) out_.varint(static_cast<std::uint64_t>(in.activeController));
  auto put = [&](int channel, const float* values, int n, int bits) {
    for (int i = 0; i < n; ++i) {
      putFloat(out_, values[i], bits, steps[channel + i]);
      // The known value and its step move on together, just as `getFloat` moves them in the
      // reader.
      known[channel + i] = values[i];
    }
  };
  if (mask & kPointerOrigin) put(kChPointerOrigin, &in.pointer->origin[0], 3, kPositionGridBits);
  if (mask & kPointerDirection) put(kChPointerDirection, &in.pointer->direction[0], 3, kUnitGridBits);
  if (mask & kHeadPosition) put(kChHeadPosition, &(*in.head->position)[0], 3, kPositionGridBits);
  if (mask & kHeadRotation) put(kChHeadRotation, &in.head->rotation[0], 4, kUnitGridBits);
  if (mask & kLeftPosition) put(kChLeftPosition, &(*in.left->position)[0], 3, kPositionGridBits);
  if (mask & kLeftRotation) put(kChLeftRotation, &in.left->rotation[0], 4, kUnitGridBits);
  if (mask & kRightPosition) put(kChRightPosition, &(*in.right->position)[0], 3, kPositionGridBits);
  if (mask & kRightRotation) put(kChRightRotation, &in.right->rotation[0], 4, kUnitGridBits);
  if (mask & kReadyClips) {
    // The list is written whole when anything in it changed, not as a difference.
    out_.varint(in.readyClips.size());
    for (const ObjectRef& r : in.readyClips) ref(r);
  }
  // Kept for the comparison with the next frame, without the events, which are not held state.
  held_ = in;
  held_.clearEvents();
}

void RecordingWriter::writeEvents(const FrameInput& in) {
  std::uint64_t mask = 0;
  if (in.touchpadDown) mask |= kTouchpadDown;
  if (in.touchpadUp) mask |= kTouchpadUp;
  if (!in.clicks.empty()) mask |= kClicks;
  if (!in.aims.empty()) mask |= kAims;
  // The touchpad changes are complete with their bits; clicks and aims have lists that follow.
  out_.varint(mask);
  if (mask & kClicks) {
    out_.varint(in.clicks.size());
    for (const ControlClick& c : in.clicks) {
      ref(c.control);
      out_.byte(c.toggle ? 1 : 0);
    }
  }
  if (mask & kAims) {
    out_.varint(in.aims.size());
    for (const AnchorAim& a : in.aims) {
      ref(a.anchor);
      for (int i = 0; i < 3; ++i) {
        // The step starts from zero for each coordinate, so an aim does not depend on earlier aims
        // and leaves the channels untouched.
        std::int64_t fromOrigin = 0;
        putFloat(out_, a.at[i], kPositionGridBits, fromOrigin);
      }
    }
  }
}

std::string RecordingWriter::finish(std::uint64_t outcome) {
  flushRepeats();
  out_.byte(kEnd);
  out_.varint(frames_);
  out_.fixed(outcome, 8);
  // The length includes the checksum still to come: 100 bytes so far give 108.
  const std::size_t length = out_.size() + 8;
  out_.patch(12, length, 8);
  // This order matters: the header's check covers the length, and the checksum covers both patched
  // fields, so each must be in place before the next is computed.
  out_.patch(20, fileHeaderCheck(std::string_view(out_.bytes()).substr(0, 20)), 4);
  out_.fixed(Fnv1a::of(out_.bytes()), 8);
  return out_.take();
}

// ---------------------------------------------------------------- reading

std::optional<RecordingProblem> RecordingReader::check(std::string_view bytes) {
  using Kind = RecordingProblem::Kind;
  // Only as much of the magic as there is gets compared, so a file cut off inside it is called
  // truncated and not foreign. An empty one is called foreign.
  const std::size_t magicSeen = std::min(bytes.size(), kRecordingMagic.size());
  if (bytes.substr(0, magicSeen) != kRecordingMagic.substr(0, magicSeen) || bytes.empty())
    return RecordingProblem{Kind::NotARecording, "it is not a recording of a run"};
  if (bytes.size() < kRecordingHeaderBytes)
    return RecordingProblem{Kind::Truncated,
                            fmt::format("it is cut short: {} bytes, less than its header", bytes.size())};
  ByteReader header(bytes.substr(0, kRecordingHeaderBytes));
  header.skip(kRecordingMagic.size());
  // The version decides the rest of the layout, so it is read first.
  const auto version = static_cast<std::uint32_t>(header.fixed(4));
  if (version != kRecordingVersion)
    return RecordingProblem{Kind::OtherVersion,
                            fmt::format("it is a recording of version {}; this program plays version {}",
                                        version, kRecordingVersion)};
  const std::uint64_t length = header.fixed(8);
  const auto check = static_cast<std::uint32_t>(header.fixed(4));
  // The length is believed only after this check; otherwise a damaged length would be reported as
  // a file cut short.
  if (check != fileHeaderCheck(bytes.substr(0, 20)))
    return RecordingProblem{Kind::Damaged, "it is damaged: its header does not match its check"};
  if (bytes.size() < length)
    return RecordingProblem{Kind::Truncated,
                            fmt::format("it is cut short: {} of its {} bytes", bytes.size(), length)};
  if (bytes.size() > length)
    return RecordingProblem{Kind::Damaged,
                            fmt::format("it is damaged: {} bytes more than the {} it says it has",
                                        bytes.size() - length, length)};
  // From here on there is room for the header and the checksum, which the reader's constructor
  // also counts on.
  if (length < kRecordingHeaderBytes + 8)
    return RecordingProblem{Kind::Damaged, "it is damaged: too short for a recording"};
  ByteReader tail(bytes.substr(length - 8));
  if (tail.fixed(8) != Fnv1a::of(bytes.substr(0, length - 8)))
    return RecordingProblem{Kind::Damaged, "it is damaged: its bytes do not match its checksum"};
  return std::nullopt;
}

// Decodes the whole recording and throws the pieces away. `next` gives nothing both at a proper
// end and on damage, so the reader's problem decides which it was.
std::optional<RecordingProblem> RecordingReader::validate(std::string_view bytes) {
  if (auto problem = check(bytes)) return problem;
  RecordingReader reader(bytes);
  while (reader.next()) {
  }
  return reader.problem();
}

RecordingReader::RecordingReader(std::string_view bytes)
    : in_(bytes.size() >= kRecordingHeaderBytes + 8 ? bytes.substr(0, bytes.size() - 8)
                                                    : std::string_view()) {
  // The checksum has been cut off the view above, so the end of the input is the end of the
  // records.
  in_.skip(kRecordingHeaderBytes);  // checked before
  facts_.contentDigest = in_.fixed(8);
  facts_.scene = in_.text();
  facts_.dataPath = in_.text();
  facts_.timeScale = in_.float64();
  facts_.authorMode = in_.byte() != 0;
  facts_.driver = in_.text();
  const std::uint64_t keys = in_.varint();
  // Stops at the first failed read, so a damaged count cannot keep the loop going on input that
  // has run out.
  for (std::uint64_t i = 0; i < keys && in_.ok(); ++i) {
    std::string key = in_.text();
    const std::uint8_t type = in_.byte();
    if (type == 0) {
      facts_.store.emplace_back(std::move(key), static_cast<std::int32_t>(in_.signedVarint()));
    } else if (type == 1) {
      facts_.store.emplace_back(std::move(key), in_.text());
    } else {
      damaged("a stored key of no known type");
      return;
    }
  }
  if (!in_.ok()) damaged("the run's facts do not decode");
}

// Only the first problem is kept, because it is the closest to the cause: a bad name inside a
// click is not overwritten by the general message its caller adds. It returns false so that a
// caller can return it directly.
bool RecordingReader::damaged(const std::string& what) {
  if (!problem_)
    problem_ = RecordingProblem{RecordingProblem::Kind::Damaged,
                                fmt::format("it is damaged at byte {}: {}", in_.position(), what)};
  ended_ = true;
  return false;
}

// The same for `next`, which returns an optional.
std::nullopt_t RecordingReader::stop(const std::string& what) {
  damaged(what);
  return std::nullopt;
}

std::string RecordingReader::name() {
  const std::uint64_t v = in_.varint();
  if (v == 0) {
    names_.push_back(in_.text());
    return names_.back();
  }
  // The bytes themselves read well here, so `in_.ok()` stays true. Callers that read names
  // therefore test `ended_` as well.
  if (v > names_.size()) {
    damaged("a name that the file has not given");
    return {};
  }
  return names_[v - 1];
}

ObjectRef RecordingReader::ref() {
  ObjectRef r;
  r.path = name();
  r.nth = static_cast<std::uint32_t>(in_.varint());
  return r;
}

bool RecordingReader::readState(FrameInput& in) {
  float* known = channels_.known;
  std::int64_t* steps = channels_.steps;
  const std::uint64_t mask = in_.varint();
  // Bits beyond the known ones would stand for fields this reader cannot skip, so everything after
  // them would be misread.
  if (mask >> 11) return damaged("a frame of unknown parts");
  // What the mask does not mark stays as it was in the frame before.
  std::uint64_t flags = flagsOf(held_);
  if (mask & kFlags) flags = in_.varint();
  if (flags >> 10) return damaged("unknown flags of a frame");
  ControllerId active = held_.activeController;
  if (mask & kActive) {
    const std::uint64_t id = in_.varint();
    // The number is checked before the cast, so that no value beyond Gamepad gets into the enum.
    if (id > static_cast<std::uint64_t>(ControllerId::Gamepad)) return damaged("an unknown controller");
    active = static_cast<ControllerId>(id);
  }
  // Unmarked channels keep their known values. For the marked ones the calls below must keep the
  // writer's order.
  auto get = [&](std::uint64_t bit, int channel, int n, int bits) {
    if (!(mask & bit)) return true;
    for (int i = 0; i < n; ++i)
      if (!getFloat(in_, bits, steps[channel + i], known[channel + i])) return false;
    return true;
  };
  if (!get(kPointerOrigin, kChPointerOrigin, 3, kPositionGridBits) ||
      !get(kPointerDirection, kChPointerDirection, 3, kUnitGridBits) ||
      !get(kHeadPosition, kChHeadPosition, 3, kPositionGridBits) ||
      !get(kHeadRotation, kChHeadRotation, 4, kUnitGridBits) ||
      !get(kLeftPosition, kChLeftPosition, 3, kPositionGridBits) ||
      !get(kLeftRotation, kChLeftRotation, 4, kUnitGridBits) ||
      !get(kRightPosition, kChRightPosition, 3, kPositionGridBits) ||
      !get(kRightRotation, kChRightRotation, 4, kUnitGridBits))
    return damaged("a value of a frame does not decode");
  if (mask & kReadyClips) {
    const std::uint64_t n = in_.varint();
    // The new list replaces the old one, as the writer sends it whole.
    held_.readyClips.clear();
    for (std::uint64_t i = 0; i < n && in_.ok() && !ended_; ++i) held_.readyClips.push_back(ref());
  }
  if (!in_.ok() || ended_) return damaged("a frame does not decode");

  auto vec3 = [&](int channel) { return glm::vec3(known[channel], known[channel + 1], known[channel + 2]); };
  auto vec4 = [&](int channel) {
    return glm::vec4(known[channel], known[channel + 1], known[channel + 2], known[channel + 3]);
  };
  held_.headsetOn = flags & kHeadsetOn;
  held_.leftConnected = flags & kLeftConnected;
  held_.rightConnected = flags & kRightConnected;
  held_.clipsByPage = flags & kClipsByPage;
  held_.activeController = active;
  // The optional parts are rebuilt from the flags and the known channels, so one that returns
  // without new numbers takes up its last ones.
  held_.pointer.reset();
  if (flags & kPointer)
    held_.pointer = UiPointer{vec3(kChPointerOrigin), vec3(kChPointerDirection), (flags & kPointerDown) != 0};
  held_.head.reset();
  if (flags & kHead) {
    held_.head = TrackedPose{std::nullopt, vec4(kChHeadRotation)};
    if (flags & kHeadTracked) held_.head->position = vec3(kChHeadPosition);
  }
  held_.left.reset();
  if (flags & kLeft) held_.left = TrackedPose{vec3(kChLeftPosition), vec4(kChLeftRotation)};
  held_.right.reset();
  if (flags & kRight) held_.right = TrackedPose{vec3(kChRightPosition), vec4(kChRightRotation)};
  in = held_;
  return true;
}

bool RecordingReader::readEvents(FrameInput& in) {
  const std::uint64_t mask = in_.varint();
  // The tag promised events, so an empty mask is as wrong as an unknown bit.
  if (mask >> 4 || !mask) return damaged("a frame of unknown events");
  // Events go into the caller's input and not into `held_`, so they do not come back in the next
  // frame.
  in.touchpadDown = mask & kTouchpadDown;
  in.touchpadUp = mask & kTouchpadUp;
  if (mask & kClicks) {
    const std::uint64_t n = in_.varint();
    for (std::uint64_t i = 0; i < n && in_.ok() && !ended_; ++i) {
      ControlClick c;
      c.control = ref();
      const std::uint8_t toggle = in_.byte();
      if (toggle > 1) return damaged("a click of neither a button nor a toggle");
      c.toggle = toggle == 1;
      in.clicks.push_back(std::move(c));
    }
  }
  if (mask & kAims) {
    const std::uint64_t n = in_.varint();
    for (std::uint64_t i = 0; i < n && in_.ok() && !ended_; ++i) {
      AnchorAim a;
      a.anchor = ref();
      for (int k = 0; k < 3; ++k) {
        // Starts from zero as in `writeEvents`.
        std::int64_t fromOrigin = 0;
        if (!getFloat(in_, kPositionGridBits, fromOrigin, a.at[k])) return damaged("an aim does not decode");
      }
      in.aims.push_back(std::move(a));
    }
  }
  if (!in_.ok() || ended_) return damaged("the events of a frame do not decode");
  return true;
}

std::optional<RecordingPiece> RecordingReader::next() {
  if (ended_) return std::nullopt;
  // Input that runs out between records is damage too: only an end record closes a recording.
  if (in_.atEnd()) {
    damaged("it ends without its end record");
    return std::nullopt;
  }
  const std::uint8_t tag = in_.byte();
  // Tags 1 to 7 are frames. A tag of 0 is not taken as one and ends up as an unknown kind.
  if (tag != 0 && tag <= (kFrameTime | kFrameHeld | kFrameEvents)) {
    FrameRecord f;
    if (tag & kFrameTime) {
      const std::uint64_t code = in_.varint();
      if (code & 1) {
        if (code != 1) return stop("a frame time of unknown form");
        seconds_ = in_.float64();
      } else {
        // The sum is kept as a step and not as seconds, so adding up differences brings no
        // rounding.
        channels_.time += unzigzag(code >> 1);
        seconds_ = std::ldexp(static_cast<double>(channels_.time), -kTimeGridBits);
      }
    }
    f.seconds = seconds_;
    if (tag & kFrameHeld) {
      if (!readState(f.input)) return std::nullopt;
    } else {
      // With no new state, the frame starts from the one before.
      f.input = held_;
    }
    if ((tag & kFrameEvents) && !readEvents(f.input)) return std::nullopt;
    if (!in_.ok()) return stop("a frame does not decode");
    return f;
  }
  if (tag == kRepeats) {
    FrameRecord f;
    f.seconds = seconds_;
    f.input = held_;
    f.count = in_.varint();
    // The writer never writes a count of zero, so one here means damage.
    if (!in_.ok() || f.count == 0) return stop("a run of frames does not decode");
    return f;
  }
  if (tag == kSeed) {
    FileSeed seed;
    seed.path = name();
    const std::uint8_t present = in_.byte();
    if (present > 1) return stop("a data file that both is and is not there");
    if (present) seed.text = in_.text();
    if (!in_.ok() || ended_) return stop("a data file's contents do not decode");
    return seed;
  }
  if (tag == kStart) return StartMark{};
  // The range is tested before the cast to a kind, so the switch below meets only known ones.
  if (tag >= kEventBase && tag <= kEventBase + kLastEventKind) {
    RunEvent e;
    e.kind = static_cast<RunEvent::Kind>(tag - kEventBase);
    switch (e.kind) {
      case RunEvent::Kind::Click:
        e.name = name();
        e.nth = static_cast<std::uint32_t>(in_.varint());
        break;
      case RunEvent::Kind::StoreInt:
        e.name = name();
        e.number = static_cast<std::int32_t>(in_.signedVarint());
        break;
      case RunEvent::Kind::StoreString:
      case RunEvent::Kind::FileAppend:
      case RunEvent::Kind::FileWrite:
        e.name = name();
        e.text = in_.text();
        break;
      case RunEvent::Kind::Scene:
      case RunEvent::Kind::StoreDelete:
      case RunEvent::Kind::FileDelete:
        e.name = name();
        break;
      case RunEvent::Kind::StoreDeleteAll:
        break;
    }
    if (!in_.ok() || ended_) return stop("something the run did does not decode");
    return e;
  }
  if (tag == kEnd) {
    EndRecord end;
    end.frames = in_.varint();
    end.outcome = in_.fixed(8);
    if (!in_.ok()) return stop("the end record does not decode");
    // The view ends before the checksum, so nothing may be left after the end record.
    if (!in_.atEnd()) return stop("bytes follow the end record");
    // Ends the reading without a problem; the next call returns nothing and `problem` stays empty.
    ended_ = true;
    return end;
  }
  return stop(fmt::format("a record of unknown kind {:#04x}", tag));
}

}  // namespace trainer::run

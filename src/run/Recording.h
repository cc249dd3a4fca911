#pragma once
// The recording of a run: a versioned binary file of the frames' times and inputs from the start
// scene to the end of the run, with what the run began with (the content's digest, the store,
// the data files as first touched) and what it did (clicks, scene changes, writes of the store
// and the data files), closed by the digest of the outcome and a checksum of the whole file.
//
// Layout, all numbers little-endian:
//   magic "TRNREC\r\n", version (u32), length of the whole file (u64), check of those 20 bytes
//   (u32: the low half of their FNV-1a); the run's facts; records; the end record; the FNV-1a of
//   every byte before it (u64).
// A record is a tag byte and its fields: a frame (tag bits say whether its time, its held state
// and its events follow; each value as the change from the frame before), a run of frames with
// nothing new, the start, a data file's first contents, or one of the things the run did.
// Numbers are varints, signed ones zigzagged; texts that repeat (paths, keys, scenes) are written
// once and then named by their place in the file's table of texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Fnv1a.h"
#include "platform/PrefStore.h"
#include "run/ByteReader.h"
#include "run/ByteWriter.h"
#include "run/FrameInput.h"

namespace trainer::run {

inline constexpr std::uint32_t kRecordingVersion = 1;
inline constexpr std::string_view kRecordingMagic{"TRNREC\r\n", 8};
inline constexpr std::size_t kRecordingHeaderBytes = 24;

namespace detail {
// What each value is told against: the latest value of its channel, on its grid.
// Pointer origin and direction, then each pose's position and rotation: 27 values. A value not
// given in a frame keeps its last one, from which its next one is told.
struct Channels {
  static constexpr int kCount = 27;
  std::int64_t time = 0;
  float known[kCount] = {};
  std::int64_t steps[kCount] = {};
};
}  // namespace detail

// What a run began with, besides its files.
struct RecordingFacts {
  std::uint64_t contentDigest = 0;
  std::string scene;     // the start scene as asked for: a name, a build index, or "" for the first
  std::string dataPath;  // the data directory's path text, which the data files' paths begin with
  double timeScale = 1;
  bool authorMode = false;
  std::string driver;  // who drove the run ("trainer run", "page"): shown, never compared
  std::vector<std::pair<std::string, PrefStore::Value>> store;  // every key as the run began
};

// Something the run did, compared frame by frame when it is played again.
struct RunEvent {
  enum class Kind : std::uint8_t {
    Click,           // `name`: the control clicked or flipped; `nth` among its path
    Scene,           // `name`: the scene that became active
    StoreInt,        // `name` := `number`
    StoreString,     // `name` := `text`
    StoreDelete,     // `name`
    StoreDeleteAll,  //
    FileAppend,      // `name` (a data file's path) += `text`
    FileWrite,       // `name` := `text`
    FileDelete,      // `name`
  };
  Kind kind = Kind::Click;
  std::string name;
  std::uint32_t nth = 0;
  std::int32_t number = 0;
  std::string text;

  // "clicked Canvas/1/Greet and smile", "stored 15 under TamwickScore", ...
  std::string describe() const;
  friend bool operator==(const RunEvent&, const RunEvent&) = default;
};

// A data file as the run first touched it: its whole text, or nothing when it did not exist.
struct FileSeed {
  std::string path;
  std::optional<std::string> text;
};

// The run's outcome as one number: every write it made to the store (its scores and answer
// records) and to its data files (the results rows), in order. Together with the store it began
// with, which the recording holds, that is what the store and the files hold at any step of it,
// the end included, even where the next run's first scene wipes the store in the run's last frame.
class OutcomeDigest {
 public:
  void event(const RunEvent& e);  // clicks and scene changes are not part of it
  std::uint64_t value() const { return digest_.value(); }

 private:
  Fnv1a digest_;
};

// Builds a recording in memory.
class RecordingWriter {
 public:
  explicit RecordingWriter(const RecordingFacts& facts);

  void seed(const FileSeed& seed);
  // The start scene begins: events from now on are its, until the first frame.
  void start();
  void frame(double seconds, const FrameInput& input);
  void event(const RunEvent& e);
  // Closes the recording: how many frames ran and the outcome's digest; gives the file's bytes.
  std::string finish(std::uint64_t outcome);

  std::uint64_t frames() const { return frames_; }
  std::size_t size() const { return out_.size(); }

 private:
  void flushRepeats();
  void name(const std::string& text);
  void ref(const ObjectRef& ref);
  void writeState(const FrameInput& input);
  void writeEvents(const FrameInput& input);

  ByteWriter out_;
  std::vector<std::string> names_;  // the table of texts, in order of first use
  std::uint64_t frames_ = 0;
  std::uint64_t repeats_ = 0;  // frames held back that repeat the one before
  double seconds_ = 0;
  FrameInput held_;  // the held state of the latest frame
  detail::Channels channels_;
};

// What a recording holds, one piece at a time.
struct StartMark {};
struct FrameRecord {
  double seconds = 0;
  FrameInput input;
  std::uint64_t count = 1;  // frames alike, one after the other (each with no events)
};
struct EndRecord {
  std::uint64_t frames = 0;
  std::uint64_t outcome = 0;
};
using RecordingPiece = std::variant<FileSeed, StartMark, FrameRecord, RunEvent, EndRecord>;

// Why a file is not a recording this program can play.
struct RecordingProblem {
  enum class Kind { NotARecording, OtherVersion, Truncated, Damaged };
  Kind kind;
  std::string message;
};

// Reads a recording: the header and the facts at once, then its pieces in order.
class RecordingReader {
 public:
  // Checks the whole file (magic, version, length, checksum) before anything is read from it.
  static std::optional<RecordingProblem> check(std::string_view bytes);
  // The check, then every piece decoded: what a player asks before it runs a frame.
  static std::optional<RecordingProblem> validate(std::string_view bytes);
  // After a check that found nothing: reads the facts; the pieces follow with next().
  explicit RecordingReader(std::string_view bytes);

  const RecordingFacts& facts() const { return facts_; }
  // The next piece; empty after the end record, or when the file does not decode (see problem()).
  std::optional<RecordingPiece> next();
  const std::optional<RecordingProblem>& problem() const { return problem_; }

 private:
  bool damaged(const std::string& what);
  std::nullopt_t stop(const std::string& what);
  std::string name();
  ObjectRef ref();
  bool readState(FrameInput& input);
  bool readEvents(FrameInput& input);

  ByteReader in_;
  RecordingFacts facts_;
  std::optional<RecordingProblem> problem_;
  std::vector<std::string> names_;
  bool ended_ = false;
  double seconds_ = 0;
  FrameInput held_;
  detail::Channels channels_;
};

}  // namespace trainer::run

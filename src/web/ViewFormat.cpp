/*
 * Turns the field, kind and flag lists of the view format into one JSON text by expanding each
 * list again with macros that emit a name and its number. Every nested object is a block scope: a
 * JsonObject opens it on construction, takes the entries, and closes it on destruction. All of
 * them append to the same string, so the scopes must follow one another and never nest.
 */
#include "web/ViewFormat.h"

#include <fmt/format.h>

namespace trainer::web {

namespace {

// Appends `"name":value` entries of one list as a JSON object.
class JsonObject {
 public:
  JsonObject(std::string& out, const char* name) : out_(out) { out_ += fmt::format("\"{}\":{{", name); }
  // Leaves a comma after every object, so the next can follow directly; viewLayoutJson() deals
  // with the last one.
  ~JsonObject() { out_ += "},"; }
  void add(const char* name, std::uint32_t value) {
    out_ += fmt::format("{}\"{}\":{}", first_ ? "" : ",", name, value);
    first_ = false;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string viewLayoutJson() {
  std::string out = fmt::format("{{\"version\":{},", kViewVersion);
// S is the struct alias of the enclosing block. Payload offsets count from the start of the
// record: the panel's color comes out as 21, because Record::payload is 21.
#define TRAINER_JSON_FIELD(name, words, type) o.add(#name, S::name);
#define TRAINER_JSON_LIST(key, Struct, LIST) \
  {                                          \
    using S = Struct;                        \
    JsonObject o(out, key);                  \
    LIST(TRAINER_JSON_FIELD)                 \
    o.add("words", S::words);                \
  }
  // The extra "words" entry is the total size, 37 for the header.
  TRAINER_JSON_LIST("header", Header, TRAINER_VIEW_HEADER)
  TRAINER_JSON_LIST("record", Record, TRAINER_VIEW_RECORD)
  TRAINER_JSON_LIST("input", Input, TRAINER_VIEW_INPUT)
#undef TRAINER_JSON_LIST
#define TRAINER_JSON_PAYLOAD(key, Struct, LIST) \
  {                                             \
    using S = Struct;                           \
    JsonObject o(out, key);                     \
    LIST(TRAINER_JSON_FIELD)                    \
  }
  TRAINER_JSON_PAYLOAD("panel", PanelRecord, TRAINER_VIEW_PANEL)
  TRAINER_JSON_PAYLOAD("control", ControlRecord, TRAINER_VIEW_CONTROL)
  TRAINER_JSON_PAYLOAD("text", TextRecord, TRAINER_VIEW_TEXT)
  TRAINER_JSON_PAYLOAD("mesh", MeshRecord, TRAINER_VIEW_MESH)
  TRAINER_JSON_PAYLOAD("video", VideoRecord, TRAINER_VIEW_VIDEO)
  TRAINER_JSON_PAYLOAD("line", LineRecord, TRAINER_VIEW_LINE)
  TRAINER_JSON_PAYLOAD("reticle", ReticleRecord, TRAINER_VIEW_RETICLE)
  TRAINER_JSON_PAYLOAD("particles", ParticlesRecord, TRAINER_VIEW_PARTICLES)
  TRAINER_JSON_PAYLOAD("sound", SoundRecord, TRAINER_VIEW_SOUND)
#undef TRAINER_JSON_PAYLOAD
#undef TRAINER_JSON_FIELD
  {
    JsonObject o(out, "stringEntry");
    o.add("pointer", StringEntry::pointer);
    o.add("length", StringEntry::length);
    o.add("revision", StringEntry::revision);
    o.add("words", StringEntry::words);
  }
#define TRAINER_JSON_VALUE(name, value) o.add(#name, static_cast<std::uint32_t>(value));
// The page gets ready masks, not bit numbers: onCanvas, bit 13, becomes 8192.
#define TRAINER_JSON_BIT(name, bit) o.add(#name, 1u << (bit));
  {
    JsonObject o(out, "kinds");
    TRAINER_VIEW_KINDS(TRAINER_JSON_VALUE)
  }
  {
    JsonObject o(out, "recordFlags");
    TRAINER_VIEW_RECORD_FLAGS(TRAINER_JSON_BIT)
  }
  {
    JsonObject o(out, "pointerFlags");
    TRAINER_VIEW_POINTER_FLAGS(TRAINER_JSON_BIT)
  }
  {
    JsonObject o(out, "cameraFlags");
    TRAINER_VIEW_CAMERA_FLAGS(TRAINER_JSON_BIT)
  }
  {
    JsonObject o(out, "inputFlags");
    TRAINER_VIEW_INPUT_FLAGS(TRAINER_JSON_BIT)
  }
#undef TRAINER_JSON_VALUE
#undef TRAINER_JSON_BIT
  // The last destructor has run by now, so this overwrites its trailing comma with the outer
  // closing brace.
  out.back() = '}';
  return out;
}

}  // namespace trainer::web

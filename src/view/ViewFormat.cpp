/*
 * Writes the lists of ViewFormat.h out as one JSON text of word offsets, word counts, types and
 * enum values, after checking fixed word counts at compile time. Nested JsonObject scopes append
 * to the same string, with a brace at each end of their life, so the C++ blocks give the JSON its
 * nesting. The local macros rely on the names `S`, `fields` and `values` declared in the enclosing
 * macro.
 */
#include "view/ViewFormat.h"

#include <fmt/format.h>

namespace trainer::web {

namespace {

// A field whose type fixes its word count cannot be declared with another.
#define TRAINER_FIELD_CHECK(name, count, type) \
  static_assert(field::type.words == 0 || field::type.words == (count), #name " has the wrong word count");
// A `point` declared with 4 words stops the build, while `u32` and `f32` have a count of 0 and
// take any, as `readyVideos` does with 8.
TRAINER_VIEW_HEADER(TRAINER_FIELD_CHECK)
TRAINER_VIEW_RECORD(TRAINER_FIELD_CHECK)
TRAINER_VIEW_INPUT(TRAINER_FIELD_CHECK)
#define TRAINER_FIELD_CHECK_KIND(kind, value, room, Struct, LIST, ...) LIST(TRAINER_FIELD_CHECK)
TRAINER_VIEW_KIND_TABLE(TRAINER_FIELD_CHECK_KIND)
#undef TRAINER_FIELD_CHECK_KIND
#undef TRAINER_FIELD_CHECK

// Builds a JSON object of `"name":value` members.
class JsonObject {
 public:
  // Keeps a reference, so `out` must outlive the object. While a nested object is alive, a member
  // added to the outer one would land inside the inner braces.
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObject() { out_ += '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;
  // Starts a member; its value is written next.
  std::string& key(const char* name) {
    out_ += fmt::format("{}\"{}\":", first_ ? "" : ",", name);
    first_ = false;
    return out_;
  }
  void add(const char* name, std::uint32_t value) { key(name) += fmt::format("{}", value); }
  void add(const char* name, const char* value) { key(name) += fmt::format("\"{}\"", value); }
  void field(const char* name, std::uint32_t at, std::uint32_t words, const FieldType& type) {
    key(name);
    JsonObject f(out_);
    f.add("at", at);
    f.add("words", words);
    f.add("type", type.type);
    if (type.of) f.add("of", type.of);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string viewLayoutJson() {
  std::string out;
  {
    JsonObject top(out);
    top.add("version", kViewVersion);
// The offset is the generated enumerator: `pointerOrigin` starts at word 12 and its `End_` is 14,
// so `pointerHit` is published at 15.
#define TRAINER_JSON_FIELD(name, words, type) fields.field(#name, S::name, words, field::type);
#define TRAINER_JSON_GROUP(member, Struct, LIST) \
  {                                              \
    using S = Struct;                            \
    top.key(member);                             \
    JsonObject group(out);                       \
    group.add("words", S::words);                \
    group.key("fields");                         \
    JsonObject fields(out);                      \
    LIST(TRAINER_JSON_FIELD)                     \
  }
    TRAINER_JSON_GROUP("header", Header, TRAINER_VIEW_HEADER)
    TRAINER_JSON_GROUP("record", Record, TRAINER_VIEW_RECORD)
    TRAINER_JSON_GROUP("input", Input, TRAINER_VIEW_INPUT)
    TRAINER_JSON_GROUP("stringEntry", StringEntry, TRAINER_VIEW_STRING_ENTRY)
#undef TRAINER_JSON_GROUP
    {
      top.key("kinds");
      JsonObject kinds(out);
// Payload offsets include the common words: `payload` starts at 21, so a panel's `color` is at 21
// and its `width` at 25.
#define TRAINER_JSON_KIND(kind, value, room, Struct, LIST, ...) \
  {                                                             \
    using S = Struct;                                           \
    kinds.key(#kind);                                           \
    JsonObject k(out);                                          \
    k.add("value", value);                                      \
    k.add("room", #room);                                       \
    k.key("fields");                                            \
    JsonObject fields(out);                                     \
    LIST(TRAINER_JSON_FIELD)                                    \
  }
      TRAINER_VIEW_KIND_TABLE(TRAINER_JSON_KIND)
#undef TRAINER_JSON_KIND
    }
#undef TRAINER_JSON_FIELD
    {
      top.key("enums");
      JsonObject enums(out);
#define TRAINER_JSON_VALUE_enum(name, value) values.add(#name, static_cast<std::uint32_t>(value));
#define TRAINER_JSON_VALUE_bits(name, bit) values.add(#name, 1u << (bit));
// `type` is pasted onto TRAINER_JSON_VALUE_ to pick how a value is written: `enum` as it stands,
// `bits` as a mask, so `hovered`, bit 2, becomes 4.
#define TRAINER_JSON_ENUM(Name, LIST, type) \
  {                                         \
    enums.key(#Name);                       \
    JsonObject e(out);                      \
    e.add("type", #type);                   \
    e.key("values");                        \
    JsonObject values(out);                 \
    LIST(TRAINER_JSON_VALUE_##type)         \
  }
// Cuts a kind table row down to name and value, so that DrawKind can go through TRAINER_JSON_ENUM
// too.
#define TRAINER_JSON_KIND_VALUE(kind, value, ...) TRAINER_JSON_VALUE_enum(kind, value)
#define TRAINER_VIEW_KIND_VALUES(X) TRAINER_VIEW_KIND_TABLE(TRAINER_JSON_KIND_VALUE)
      TRAINER_JSON_ENUM(DrawKind, TRAINER_VIEW_KIND_VALUES, enum)
      TRAINER_VIEW_ENUM_TABLE(TRAINER_JSON_ENUM)
#undef TRAINER_VIEW_KIND_VALUES
#undef TRAINER_JSON_KIND_VALUE
#undef TRAINER_JSON_ENUM
#undef TRAINER_JSON_VALUE_bits
#undef TRAINER_JSON_VALUE_enum
    }
  }
  // The inner block has ended, so the destructor of `top` has already put the last brace into
  // `out`.
  return out;
}

}  // namespace trainer::web

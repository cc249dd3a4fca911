/*
 * Turns the JSON values of a scene file into planned field values, with one reader function per
 * kind, all collected in the table kRows. ValueReader::read finds the row through kindRow and
 * calls its reader, which fills a PlannedValue and answers Done, Wrong (the caller words the
 * message from the row's spelling) or Failed (the reason, if there is one, is already in why).
 * Object, component and clip readers hand over to the ValueReader, and readList calls back into it
 * for each item, so nested values take the same path. describe, spelling and bindingKeys take
 * their wording from the same table.
 */
#include "content/ValueKinds.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>

#include "content/SceneReaders.h"

namespace trainer::content {

// Recurses through element types, so a list of lists of Int gives "list of list of integer". A
// list type without an element falls through to its plain row name, "list".
std::string describe(const ValueType& type, const TypeRegistry& types) {
  if (type.kind == ValueKind::Component) return types.nameOf(type);
  if (type.kind == ValueKind::List && type.element) return "list of " + describe(*type.element, types);
  return detail::kindRow(type.kind).name;
}

}  // namespace trainer::content

namespace trainer::content::detail {

namespace {

using R = ReadResult;

// A number that a float field can hold: beyond that range the conversion is undefined.
bool fitsAFloat(const Json& v) { return std::abs(v.get<double>()) <= std::numeric_limits<float>::max(); }

// Fills out[0] to out[count - 1], so out must have room for count floats. A wrong length counts as
// a wrong shape, not as a range error. Items before a bad one are already written by then, so
// callers may use out only after Done.
ReadResult numbers(const Json& v, std::size_t count, float* out, std::string& why) {
  if (!v.is_array() || v.size() != count) return ReadResult::Wrong;
  for (std::size_t i = 0; i < count; ++i) {
    if (!v[i].is_number()) return ReadResult::Wrong;
    // Must come before the conversion below: 1e39 is a valid JSON number but lies beyond the
    // largest float, about 3.4e38.
    if (!fitsAFloat(v[i])) {
      why = fmt::format("{} is out of range for a number", v[i].dump());
      return ReadResult::Failed;
    }
    out[i] = v[i].get<float>();
  }
  return ReadResult::Done;
}

// ---- the readers, one per kind

R readInt(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string& why) {
  // Goes by how the number is written: 3 passes, 3.0 is a floating-point value and is refused.
  if (!v.is_number_integer()) return R::Wrong;
  // Unsigned values are compared as unsigned: read as a signed 64-bit number, 18446744073709551615
  // would turn into -1 and pass the range check.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > INT32_MAX
                             : (v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX)) {
    why = fmt::format("{} is out of range for an integer", v.dump());
    return R::Failed;
  }
  out.literal.data = v.get<std::int64_t>();
  return R::Done;
}

// Serves both Float and Double, and takes integers too. Only Float is checked for range; the
// literal holds a double in either case, so narrowing to float is left to whoever uses it.
R readNumber(ValueReader&, const ValueType& type, const Json& v, PlannedValue& out, std::string& why) {
  if (!v.is_number()) return R::Wrong;
  if (type.kind == ValueKind::Float && !fitsAFloat(v)) {
    why = fmt::format("{} is out of range for a number", v.dump());
    return R::Failed;
  }
  out.literal.data = v.get<double>();
  return R::Done;
}

R readBool(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string&) {
  if (!v.is_boolean()) return R::Wrong;
  out.literal.data = v.get<bool>();
  return R::Done;
}

R readString(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string&) {
  if (!v.is_string()) return R::Wrong;
  out.literal.data = v.get<std::string>();
  return R::Done;
}

// Only wraps the name. Unlike readClip it looks nothing up, so any string is accepted here.
R readSprite(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string&) {
  if (!v.is_string()) return R::Wrong;
  out.literal.data = Sprite{v.get<std::string>()};
  return R::Done;
}

R readColor(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string& why) {
  float c[4];
  if (const R read = numbers(v, 4, c, why); read != R::Done) return read;
  out.literal.data = Color{c[0], c[1], c[2], c[3]};
  return R::Done;
}

// Accepts an object whose single key is "bytes", holding exactly four integers. A number outside 0
// to 255 also counts as Wrong, because the spelling in the table already states the range.
R readColor32(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string&) {
  // v.end() stands for every way of not finding the key, so one comparison below covers a
  // non-object, extra keys and a different key.
  auto bytes = v.is_object() && v.size() == 1 ? v.find("bytes") : v.end();
  if (bytes == v.end() || !bytes->is_array() || bytes->size() != 4) return R::Wrong;
  std::uint8_t b[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& x = (*bytes)[i];
    // Checked before the cast to a byte, which would turn 256 into 0.
    if (!x.is_number_integer() || x.get<std::int64_t>() < 0 || x.get<std::int64_t>() > 255) return R::Wrong;
    b[i] = static_cast<std::uint8_t>(x.get<int>());
  }
  out.literal.data = Color32{b[0], b[1], b[2], b[3]};
  return R::Done;
}

R readVec3(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string& why) {
  float c[3];
  if (const R read = numbers(v, 3, c, why); read != R::Done) return read;
  out.literal.data = glm::vec3(c[0], c[1], c[2]);
  return R::Done;
}

R readVec2(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string& why) {
  float c[2];
  if (const R read = numbers(v, 2, c, why); read != R::Done) return read;
  out.literal.data = glm::vec2(c[0], c[1]);
  return R::Done;
}

// Sets one bit per listed layer: [0, 3] sets bits 1 and 8. A layer listed twice changes nothing,
// and an empty array leaves the mask as it was constructed.
R readLayerMask(ValueReader&, const ValueType&, const Json& v, PlannedValue& out, std::string&) {
  if (!v.is_array()) return R::Wrong;
  LayerMask mask;
  for (const Json& layer : v) {
    // The upper limit also keeps the shift below defined, since a 32-bit value cannot be shifted
    // by 32 or more.
    if (!layer.is_number_integer() || layer.get<std::int64_t>() < 0 || layer.get<std::int64_t>() > 31)
      return R::Wrong;
    mask.bits |= 1u << layer.get<int>();
  }
  out.literal.data = mask;
  return R::Done;
}

// This reader and the next two are plain functions because the table holds function pointers; the
// lookups themselves need the state that ValueReader carries.
R readObject(ValueReader& reader, const ValueType&, const Json& v, PlannedValue& out, std::string& why) {
  return reader.object(v, out, why);
}

R readComponent(ValueReader& reader, const ValueType& type, const Json& v, PlannedValue& out,
                std::string& why) {
  return reader.component(type, v, out, why);
}

R readClip(ValueReader& reader, const ValueType&, const Json& v, PlannedValue& out, std::string& why) {
  return reader.clip(v, out, why);
}

// Reads the items in place and stops at the first that fails, so out.items has its full size even
// after a failure and is complete only after Done.
R readList(ValueReader& reader, const ValueType& type, const Json& v, PlannedValue& out, std::string& why) {
  if (!v.is_array() || !type.element) return R::Wrong;
  out.items.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string itemWhy;
    if (!reader.read(*type.element, v[i], out.items[i], itemWhy)) {
      // Items are counted from 1 in messages, and nested lists chain: "item 2: item 1: ...". An
      // empty reason is passed on as empty, which tells the caller that the error is reported
      // elsewhere.
      if (!itemWhy.empty()) why = fmt::format("item {}: {}", i + 1, itemWhy);
      return R::Failed;
    }
  }
  return R::Done;
}

// clang-format off
constexpr std::array kRows{
    //           kind                 name              spelling                                                        ref    binding    reader
    ValueKindRow{ValueKind::Clip,      "clip",           "a clip name",                                                  true,  "clip",    readClip},
    ValueKindRow{ValueKind::Component, "component",      "the path of an object with {}",                                true,  "control", readComponent},
    ValueKindRow{ValueKind::Object,    "object",         "an object path",                                               true,  "object",  readObject},
    ValueKindRow{ValueKind::Int,       "integer",        "an integer",                                                   false, "number",  readInt},
    ValueKindRow{ValueKind::Float,     "float",          "a number",                                                     false, "number",  readNumber},
    ValueKindRow{ValueKind::Double,    "double",         "a number",                                                     false, "number",  readNumber},
    ValueKindRow{ValueKind::String,    "string",         "a string",                                                     false, "string",  readString},
    ValueKindRow{ValueKind::Bool,      "flag",           "true or false",                                                false, "flag",    readBool},
    ValueKindRow{ValueKind::Color,     "colour",         "a colour [r, g, b, a] of numbers from 0 to 1",                 false, nullptr,   readColor},
    ValueKindRow{ValueKind::Color32,   "colour (bytes)", "a colour {\"bytes\": [r, g, b, a]} of integers from 0 to 255", false, nullptr,   readColor32},
    ValueKindRow{ValueKind::Vec3,      "vector",         "a vector [x, y, z]",                                           false, nullptr,   readVec3},
    ValueKindRow{ValueKind::Vec2,      "2-D vector",     "a 2-D vector [x, y]",                                          false, nullptr,   readVec2},
    ValueKindRow{ValueKind::Sprite,    "sprite",         "a sprite name",                                                false, nullptr,   readSprite},
    ValueKindRow{ValueKind::LayerMask, "layer mask",     "a list of layer numbers from 0 to 31",                         false, nullptr,   readLayerMask},
    ValueKindRow{ValueKind::List,      "list",           "{}",                                                           false, nullptr,   readList},
    ValueKindRow{ValueKind::None,      "nothing",        "nothing",                                                      false, nullptr,   nullptr},
};
// clang-format on

}  // namespace

std::span<const ValueKindRow> valueKinds() { return kRows; }

// Searches the table in order and remembers the None row on the way as the fallback. That row must
// therefore stay in kRows: without it, an unlisted kind would dereference null.
const ValueKindRow& kindRow(ValueKind kind) {
  const ValueKindRow* none = nullptr;
  for (const ValueKindRow& row : kRows) {
    if (row.kind == kind) return row;
    if (row.kind == ValueKind::None) none = &row;
  }
  return *none;
}

// Fills the placeholder with the described type and its article, as in "the path of an object with
// a PanelGroup". Spellings without a placeholder are returned as they stand.
std::string spelling(const ValueType& type, const TypeRegistry& types) {
  std::string text = kindRow(type.kind).spelling;
  if (const auto at = text.find("{}"); at != std::string::npos)
    text.replace(at, 2, withArticle(describe(type, types)));
  return text;
}

// Built on the first call and kept, so the returned reference stays valid. Int, Float and Double
// share "number", which is listed once, at the place of its first row.
const std::vector<std::string>& bindingKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const ValueKindRow& row : kRows)
      if (row.bindingKey && std::find(out.begin(), out.end(), row.bindingKey) == out.end())
        out.emplace_back(row.bindingKey);
    return out;
  }();
  return keys;
}

}  // namespace trainer::content::detail

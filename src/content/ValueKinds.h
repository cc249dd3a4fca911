#pragma once
// What the scene file format knows about each kind of field value, in one table: how the kind is
// named and spelled in messages, whether it refers to something else in the content, which key
// passes it to a bound method, and how its JSON is read. A new kind is one row and its reader.
#include <span>
#include <string>
#include <vector>

#include "content/Content.h"
#include "content/SceneFormat.h"
#include "platform/TypeRegistry.h"

namespace trainer::content::detail {

class ValueReader;

enum class ReadResult {
  Done,
  Wrong,   // not a value of the kind: "wants <spelling>, got <what the file has>"
  Failed,  // the reason is given (empty: the error lies elsewhere and is reported there)
};

// Reads `v` into `out` (its `literal`, or the positions of what it refers to). `reader` resolves
// references and reads the items of a list.
using KindReader = ReadResult (*)(ValueReader& reader, const ValueType& type, const Json& v,
                                  PlannedValue& out, std::string& why);

struct ValueKindRow {
  ValueKind kind;
  const char* name;        // in descriptions: "integer", "list of integer"
  const char* spelling;    // how a value is written, for messages; "{}" stands for the wanted type with
                           // its article ("a PanelGroup", "a list of Clip")
  bool reference;          // names something else in the content: may be null, and a script's
                           // reference left unset is warned about
  const char* bindingKey;  // the key that passes it to a bound method; null: a binding cannot
  KindReader read;         // null: it cannot be set from a file
};

// Every row; the rows with a binding key come first, in the order messages list the keys.
std::span<const ValueKindRow> valueKinds();
// The row of `kind`; a kind without one reads as the row of ValueKind::None.
const ValueKindRow& kindRow(ValueKind kind);
// How a value of `type` is written: "a colour [r, g, b, a] of numbers from 0 to 1".
std::string spelling(const ValueType& type, const TypeRegistry& types);
// The binding argument keys, in table order, each once: "clip", "control", ...
const std::vector<std::string>& bindingKeys();

}  // namespace trainer::content::detail

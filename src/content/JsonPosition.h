#pragma once
// Where things stand in a JSON text, for messages a content author can follow to the line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trainer::content {

struct TextPosition {
  int line = 0, column = 0;  // 1-based; 0 when unknown
};

// The line and column of a byte offset.
TextPosition positionOf(std::string_view text, std::size_t offset);

// Steps of a JSON pointer ("/objects/0/name" -> {"objects", "0", "name"}), unescaped.
std::vector<std::string> pointerSteps(std::string_view pointer);
// One step, escaped for a pointer.
std::string pointerStep(std::string_view key);

// What the JSON parser lets through or reports without a place: a key that appears twice in
// one object (the parser keeps the last), a number beyond the range of a double, or nesting
// deeper than `maxDepth` objects and arrays. `offset` is where it starts (the second key, the
// number, the container too deep), `pointer` leads to it.
struct StructureProblem {
  std::size_t offset = 0;
  std::string pointer;
  std::string message;
};
// The first such problem of a text that parses, or parses but for an out-of-range number.
std::optional<StructureProblem> structureProblem(std::string_view text, std::size_t maxDepth);

// Where the value at `pointer` starts in `text`; when the last step names an object member, where
// its key starts, since that is the line an author looks for. Unknown when the text lacks it.
TextPosition locate(std::string_view text, std::string_view pointer);

}  // namespace trainer::content

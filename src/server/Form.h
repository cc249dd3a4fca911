#pragma once
// Strict readers of form URL encoding (application/x-www-form-urlencoded), for request bodies and
// query strings alike: anything a browser's own encoder would not have written is refused with a
// message that names what is wrong, never guessed at.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WebClient.h"  // FormFields and the encoder that wrote them

namespace trainer::server {

// Decodes `text` ('+' is a space, "%XX" a byte) into `out`; the result must be UTF-8 without NUL
// characters. On failure, `error` says why ("a '%' not followed by two hex digits").
bool formDecode(std::string_view text, std::string& out, std::string& error);

// Splits and decodes `text` ("a=1&b=2"; empty: no fields). Refuses an empty field, a field
// without '=', a bad encoding, a repeated name and more than `maxFields` fields; `error` names
// the field at fault ("field \"b\" appears twice").
bool parseForm(std::string_view text, std::size_t maxFields, FormFields& out, std::string& error);

// `text` in double quotes for a message, cut short at a character boundary when it is long.
std::string shownText(std::string_view text);

}  // namespace trainer::server

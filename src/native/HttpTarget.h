#pragma once
// A request target ("/media/a%20b.webm?x=1") as handlers see it: the decoded path and the raw
// query.
#include <optional>
#include <string>
#include <string_view>

namespace trainer::native {

struct HttpTarget {
  std::string path;   // percent-decoded; "/" when the target names none
  std::string query;  // after the first '?', as sent
};

// Nullopt for a bad percent escape. A target in absolute form ("http://host/path") names the
// path after its authority.
std::optional<HttpTarget> parseTarget(std::string_view target);

}  // namespace trainer::native

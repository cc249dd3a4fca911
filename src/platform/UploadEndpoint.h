#pragma once
// The rules for the upload endpoint: where a run may be sent, and how its address is shown.
#include <string>
#include <string_view>

namespace trainer {

// Empty when forms may be sent to `url`; otherwise why not, as in "the address is ...": "not an
// https address". An https address is accepted; plain http only for a loopback host
// (127.0.0.0/8, ::1, localhost), so forms never cross a network in clear. An empty `url` is
// "no upload endpoint set".
std::string uploadEndpointProblem(std::string_view url);

// The address without its user, password, query or fragment, for showing on screen or in logs.
std::string shownUrl(std::string_view url);

// The address a form of the run `id` is posted to: `url` with the query parameter "run" added, so
// the receiver can keep a re-sent form once. A query parameter, not a header: a browser posting
// a plain form to another origin then needs no preflight.
std::string runAddress(std::string_view url, std::string_view id);

}  // namespace trainer

#pragma once
// The on-screen keyboard as both drivers press it: the trainee's `type` and the page's physical
// keyboard find a key by its label the same way.
#include <string_view>

namespace trainer {
class Button;
class Host;
}  // namespace trainer

namespace trainer::run {

// The keyboard key labelled `label`: a clickable button whose first text label (on the key or
// among its children) reads exactly `label`. The first one in scene order wins. `seen`, when
// given, tells whether a key with that label exists at all, clickable or not.
Button* keyLabelled(Host& host, std::string_view label, bool* seen = nullptr);

}  // namespace trainer::run

#pragma once
// QR codes of the site's address, for a headset's camera: drawn in a terminal and as SVG.
#include <string>
#include <string_view>
#include <vector>

namespace trainer::native {

struct QrCode {
  int size = 0;            // modules a side, without the quiet zone
  std::vector<char> dark;  // size * size, row by row; 1: a dark module

  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<std::size_t>(y * size + x)];
  }
};

// The code of `text` (error correction level M); size 0 when it cannot be encoded.
QrCode qrEncode(std::string_view text);

// The code in a terminal, two modules a character ("▀", "▄", "█" and spaces, the glyph drawn
// where modules are dark), with its quiet zone. `colour` wraps each line in black on white, so a
// terminal with a dark background still shows dark modules on light.
std::string qrTerminalText(const QrCode& code, bool colour);

// The code as an SVG picture, one unit a module, quiet zone included.
std::string qrSvg(const QrCode& code);

}  // namespace trainer::native

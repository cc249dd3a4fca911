/*
 * Turns text into a grid of modules and draws that grid in two ways. qrEncode fills a QrCode, and
 * both drawing functions read it through at, which answers light for any position outside the
 * grid, so the quiet zone needs no stored modules.
 */
#include "native/QrCode.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <memory>

namespace trainer::native {

namespace {

// Readers need four light modules round the code.
constexpr int kQuiet = 4;

}  // namespace

QrCode qrEncode(std::string_view text) {
  const std::string s(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString8bit(s.c_str(), 0, QR_ECLEVEL_M),
                                                     &QRcode_free);
  QrCode out;
  if (!qr) return out;
  out.size = qr->width;
  out.dark.resize(static_cast<std::size_t>(qr->width * qr->width));
  // The lowest bit of each library byte holds the colour; the others are flags about the module.
  for (std::size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (qr->data[i] & 1) ? 1 : 0;
  return out;
}

std::string qrTerminalText(const QrCode& code, bool colour) {
  if (code.size == 0) return {};
  std::string out;
  const int from = -kQuiet, to = code.size + kQuiet;
  // A 21-module code runs from -4 up to 25, which is 29 rows in 15 lines; the last line has no
  // lower row, so its bottom half stays light.
  for (int y = from; y < to; y += 2) {
    if (colour) out += "\x1b[30;107m";
    for (int x = from; x < to; ++x) {
      const bool top = code.at(x, y), bottom = y + 1 < to && code.at(x, y + 1);
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    if (colour) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

std::string qrSvg(const QrCode& code) {
  const int side = code.size + 2 * kQuiet;
  std::string path;
  for (int y = 0; y < code.size; ++y) {
    for (int x = 0; x < code.size;) {
      if (!code.at(x, y)) {
        ++x;
        continue;
      }
      // Seven dark modules from the top left corner become "M4 4h7v1h-7z"; at turns false past the
      // edge, which ends the run.
      int run = 1;
      while (code.at(x + run, y)) ++run;
      path += fmt::format("M{} {}h{}v1h-{}z", x + kQuiet, y + kQuiet, run, run);
      x += run;
    }
  }
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
      "<rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/><path fill=\"#000\" d=\"{1}\"/></svg>\n",
      side, path);
}

}  // namespace trainer::native

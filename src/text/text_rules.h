#pragma once

// The characters the screen, the book and the file names each treat in their
// own way, written once: what a control is, and what takes its place.

#include <array>
#include <cstddef>
#include <string_view>

namespace quenlow {

// U+FFFD: in place of a control, and of bytes that are not UTF-8.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

enum class Control {
  none,
  c0,    // U+0000 to U+001F, and DEL (U+007F): one byte
  c1,    // U+0080 to U+009F: C2 80 to C2 9F, two bytes
  bidi,  // U+202A to U+202E and U+2066 to U+2069: E2 80 AA-AE, E2 81 A6-A9
};

// Bytes that may start a control: C0, DEL, and the leads of the C1 and the
// bidirectional controls in UTF-8. Any other byte starts none.
inline constexpr std::array<bool, 256> MAY_START_CONTROL = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table[0x7F] = true;
  table[0xC2] = true;
  table[0xE2] = true;
  return table;
}();

struct ControlAt {
  Control kind = Control::none;
  std::size_t length = 0;  // bytes; 0 for none
};

// The control that starts at text[i], if any: a C1 or bidirectional one is
// whole or is none (a lead byte alone is left to the UTF-8 rules).
inline ControlAt control_at(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned char c = at(0);
  if (i >= text.size() || !MAY_START_CONTROL[c]) return {};
  if (c == 0xC2) return at(1) >= 0x80 && at(1) <= 0x9F ? ControlAt{Control::c1, 2} : ControlAt{};
  if (c == 0xE2) {
    const bool embedding = at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE;
    const bool isolate = at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9;
    return embedding || isolate ? ControlAt{Control::bidi, 3} : ControlAt{};
  }
  return {Control::c0, 1};
}

}  // namespace quenlow

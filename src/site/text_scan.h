#pragma once

#include <optional>
#include <string_view>

namespace quenlow {

// Position of the first occurrence of marker (not empty) starting at or after
// from, or npos. Skips ahead with memchr, where string_view::find in the
// standard library walks byte by byte.
size_t find_marker(std::string_view text, std::string_view marker, size_t from = 0);

// The block of text between the first opening marker and the first closing
// marker after it; none when either is missing.
std::optional<std::string_view> find_block(std::string_view text, std::string_view open,
                                           std::string_view close);

// Position of the first c at or after from, or text.size() when there is none.
size_t find_char(std::string_view text, char c, size_t from = 0);

// First byte in [from, end) that equals a, b or c, or end. One pass for all
// three: a memchr per byte value, redone after every stop, costs more than
// the bytes between stops.
const char* find_any_of3(const char* from, const char* end, char a, char b, char c);

// How many code points above U+007F valid UTF-8 text holds (its bytes of C0
// and above: each such code point begins with one), and how many of them are
// U+FFFD (the only one written EF BF BD).
struct NonAsciiCount {
  size_t code_points = 0;
  size_t replacements = 0;
};
NonAsciiCount count_non_ascii(std::string_view text);
// Only the U+FFFD among them, in a lighter pass: most texts hold none.
size_t count_replacements(std::string_view text);

// First byte in [from, end) that equals c or is below 0x0E (TAB, CR, LF among
// them), or end.
const char* find_char_or_low(const char* from, const char* end, char c);

}  // namespace quenlow

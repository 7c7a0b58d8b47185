#pragma once

// Stepping through text that is valid UTF-8 (page text once decoded, book
// titles), one code point at a time. Bytes that are not UTF-8 are the
// decoder's business (utf8_decode.h), not this walk's.

#include <cstddef>
#include <string_view>

namespace quenlow {

constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts: 1 for ASCII (and for a
// continuation byte, which starts none).
constexpr std::size_t sequence_length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // bytes
};

// The code point that starts at text[i]; a sequence cut short by the end of
// the text is read as far as it goes.
constexpr CodePoint code_point_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = sequence_length(lead);
  if (i + length > text.size()) length = text.size() - i;
  constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = lead & LEAD_BITS[sequence_length(lead)];
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return {c, length};
}

}  // namespace quenlow

#include "site/page_encoding.h"

namespace quenlow {
namespace {

// Blanks: ASCII white space, NO-BREAK SPACE and the ideographic space of
// paragraph indents.
bool is_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xA0 ||
         c == 0x3000;
}

}  // namespace

void Utf8Share::add(std::string_view text) {
  // The text is valid UTF-8: a lead byte says how long its sequence is.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    }
    if (i + length > text.size()) length = text.size() - i;  // cut short: what is there
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (is_blank(c)) continue;
    ++non_blank;
    if (c == 0xFFFD) ++replaced;
  }
}

bool mostly_not_utf8(std::string_view text) {
  Utf8Share share;
  share.add(text);
  return share.mostly_not_utf8();
}

}  // namespace quenlow

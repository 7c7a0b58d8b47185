#include "site/page_encoding.h"

namespace quenlow {

// One pass of byte tests the compiler turns into vector steps: the text is
// valid UTF-8, so each code point above U+007F begins with a lead byte (C0 or
// more), and U+FFFD is the only one written EF BF BD. A chapter's text is
// read once more here, at a small part of the cost of decoding it.
void Utf8Share::add(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t leads = 0;
  std::size_t replacements = 0;
  for (std::size_t i = 0; i < size; ++i) leads += bytes[i] >= 0xC0;
  for (std::size_t i = 2; i < size; ++i) {
    replacements += (bytes[i - 2] == 0xEF) & (bytes[i - 1] == 0xBF) & (bytes[i] == 0xBD);
  }
  non_ascii += leads;
  replaced += replacements;
}

bool mostly_not_utf8(std::string_view text) {
  Utf8Share share;
  share.add(text);
  return share.mostly_not_utf8();
}

}  // namespace quenlow

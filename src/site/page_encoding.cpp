#include "site/page_encoding.h"

#include "site/text_scan.h"

namespace quenlow {

void Utf8Share::add(std::string_view text) {
  const NonAsciiCount count = count_non_ascii(text);
  non_ascii += count.code_points;
  replaced += count.replacements;
}

bool mostly_not_utf8(std::string_view text) {
  // Every chapter comes through here: its code points are counted only when
  // it holds enough U+FFFD to matter, which a page in UTF-8 does not.
  if (count_replacements(text) < NOT_UTF8_MIN_REPLACED) return false;
  Utf8Share share;
  share.add(text);
  return share.mostly_not_utf8();
}

}  // namespace quenlow

#pragma once

#include <cstddef>
#include <string_view>

namespace quenlow {

// How much of a page's text came through its UTF-8 decoding as U+FFFD: a page
// in another encoding (GBK, say) is decoded as UTF-8 all the same, and comes
// out as U+FFFD and stray characters. Counted over what a reader of the page
// yields (a chapter's text; a contents page's titles), in code points, blanks
// left out so that indents and line breaks do not dilute it.
struct Utf8Share {
  std::size_t replaced = 0;   // U+FFFD
  std::size_t non_blank = 0;  // every code point but blanks, U+FFFD included

  // Counts one more piece of valid UTF-8 text.
  void add(std::string_view text);

  // More than a quarter of the non-blank code points are U+FFFD. A page in
  // UTF-8 holds U+FFFD only where its site itself wrote bad bytes; a Chinese
  // page in GBK has most of its characters so, since a GBK lead byte is mostly
  // no UTF-8 lead. Text with no non-blank code point at all passes.
  bool mostly_not_utf8() const { return replaced * 4 > non_blank; }
};

// The same for one text.
bool mostly_not_utf8(std::string_view text);

}  // namespace quenlow

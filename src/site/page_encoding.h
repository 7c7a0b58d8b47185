#pragma once

#include <cstddef>
#include <string_view>

namespace quenlow {

// A page in another encoding (GBK, say) is decoded as UTF-8 all the same:
// most of its characters come out as U+FFFD. A page in UTF-8 holds U+FFFD only
// where its site wrote stray bytes, a few among thousands of characters.
// Fewer than this many U+FFFD are damage, never an encoding.
inline constexpr std::size_t NOT_UTF8_MIN_REPLACED = 16;

// How much of a page's text came through its UTF-8 decoding as U+FFFD, counted
// over what a reader of the page yields (a chapter's text; a contents page's
// titles) among its non-ASCII code points: another encoding breaks only
// those, so ASCII markup, however long, cannot dilute the share.
struct Utf8Share {
  std::size_t replaced = 0;   // U+FFFD
  std::size_t non_ascii = 0;  // every code point above U+007F, U+FFFD included

  // Counts one more piece of valid UTF-8 text.
  void add(std::string_view text);

  // More than a quarter of the non-ASCII code points are U+FFFD, and they are
  // at least NOT_UTF8_MIN_REPLACED: a GBK lead byte is mostly no UTF-8 lead,
  // so a Chinese page in GBK has most of its characters so.
  bool mostly_not_utf8() const {
    return replaced >= NOT_UTF8_MIN_REPLACED && replaced * 4 > non_ascii;
  }
};

// The same for one text.
bool mostly_not_utf8(std::string_view text);

}  // namespace quenlow

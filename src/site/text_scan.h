#pragma once

#include <string_view>

namespace quenlow {

// Position of the first occurrence of marker (not empty) starting at or after
// from, or npos. Skips ahead with memchr, where string_view::find in the
// standard library walks byte by byte.
size_t find_marker(std::string_view text, std::string_view marker, size_t from = 0);

// Position of the first c at or after from, or text.size() when there is none.
size_t find_char(std::string_view text, char c, size_t from = 0);

}  // namespace quenlow

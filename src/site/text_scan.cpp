#include "site/text_scan.h"

#include <cstring>

namespace quenlow {

// Skips ahead with memchr for the marker's last byte: in page text the first
// bytes of markers ('<', '.') are common, their last bytes ('"', '>') rarer.
size_t find_marker(std::string_view text, std::string_view marker, size_t from) {
  const size_t last = marker.size() - 1;
  size_t at = from + last;  // where the marker's last byte can first stand
  while (at < text.size()) {
    const void* hit = std::memchr(text.data() + at, marker[last], text.size() - at);
    if (!hit) break;
    at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    // Markers are a few bytes long: a plain loop beats a call to memcmp.
    size_t start = at - last;
    size_t i = 0;
    while (i < last && text[start + i] == marker[i]) ++i;
    if (i == last) return start;
    ++at;
  }
  return std::string_view::npos;
}

size_t find_char(std::string_view text, char c, size_t from) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, c, text.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

}  // namespace quenlow

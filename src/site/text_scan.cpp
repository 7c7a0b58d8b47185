#include "site/text_scan.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii_text.h"

namespace quenlow {

// Skips ahead with memchr for the marker's last letter (its last byte if it
// has none): in page text the punctuation of markers ('<', '>', '/', '"')
// comes with every tag, a given letter far less often.
size_t find_marker(std::string_view text, std::string_view marker, size_t from) {
  size_t key = marker.size() - 1;
  for (size_t i = marker.size(); i-- > 0;) {
    if (is_letter(marker[i])) {
      key = i;
      break;
    }
  }
  size_t at = from + key;  // where the key byte can first stand
  while (at < text.size()) {
    const void* hit = std::memchr(text.data() + at, marker[key], text.size() - at);
    if (!hit) break;
    at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    size_t start = at - key;
    if (text.size() - start < marker.size()) break;  // no room left for the marker
    // Markers are a few bytes long: a plain loop beats a call to memcmp.
    size_t i = 0;
    while (i < marker.size() && text[start + i] == marker[i]) ++i;
    if (i == marker.size()) return start;
    ++at;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> find_block(std::string_view text, std::string_view open,
                                           std::string_view close) {
  size_t start = find_marker(text, open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  const size_t stop = find_marker(text, close, start);
  if (stop == std::string_view::npos) return std::nullopt;
  return text.substr(start, stop - start);
}

size_t find_char(std::string_view text, char c, size_t from) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, c, text.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

const char* find_any_of3(const char* from, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  // Every x86-64 target has SSE2: sixteen bytes a step through a chapter's
  // paragraphs, where a byte at a time costs more than the rest of the run's
  // work on the page.
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  for (; end - from >= 16; from += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)),
                                _mm_cmpeq_epi8(block, vc));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask) return from + std::countr_zero(mask);
  }
#endif
  for (; from < end; ++from) {
    if (*from == a || *from == b || *from == c) return from;
  }
  return end;
}

const char* find_char_or_low(const char* from, const char* end, char c) {
  for (; from < end; ++from) {
    if (*from == c || static_cast<unsigned char>(*from) < 0x0E) return from;
  }
  return end;
}

}  // namespace quenlow

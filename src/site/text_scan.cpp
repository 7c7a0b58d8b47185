#include "site/text_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlow {

namespace {

constexpr uint64_t ONES = 0x0101010101010101;
constexpr uint64_t HIGHS = 0x8080808080808080;

uint64_t load(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// High bit set in the bytes of word that are zero. Bits above the first zero
// byte may be set wrongly (by the borrow), the lowest set bit never is.
uint64_t zero_bytes(uint64_t word) { return (word - ONES) & ~word & HIGHS; }

uint64_t bytes_equal(uint64_t word, char c) {
  return zero_bytes(word ^ (ONES * static_cast<unsigned char>(c)));
}

// Position of the byte whose high bit is the lowest one set in mask: the
// first byte in memory on the little-endian targets built for.
static_assert(std::endian::native == std::endian::little);
const char* first_flagged(const char* at, uint64_t mask) { return at + std::countr_zero(mask) / 8; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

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

size_t find_char(std::string_view text, char c, size_t from) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, c, text.size() - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

const char* find_any_of3(const char* from, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  // Every x86-64 target has SSE2: sixteen bytes a step where the text runs are
  // long, as in a chapter's paragraphs.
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
  for (; end - from >= 8; from += 8) {
    uint64_t word = load(from);
    uint64_t mask = bytes_equal(word, a) | bytes_equal(word, b) | bytes_equal(word, c);
    if (mask) return first_flagged(from, mask);
  }
  for (; from < end; ++from) {
    if (*from == a || *from == b || *from == c) return from;
  }
  return end;
}

const char* find_char_or_low(const char* from, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i vc = _mm_set1_epi8(c);
  const __m128i low = _mm_set1_epi8(0x0D);
  for (; end - from >= 16; from += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // A byte is at most 0x0D when the unsigned minimum with 0x0D leaves it as it is.
    __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(block, vc), _mm_cmpeq_epi8(_mm_min_epu8(block, low), block));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask) return from + std::countr_zero(mask);
  }
#endif
  for (; end - from >= 8; from += 8) {
    uint64_t word = load(from);
    // Bytes below 0x0E: the zero-byte test with 0x0E in place of 1 (exact for
    // the lowest byte flagged, as 0x0E is below 0x80).
    uint64_t mask = bytes_equal(word, c) | ((word - ONES * 0x0E) & ~word & HIGHS);
    if (mask) return first_flagged(from, mask);
  }
  for (; from < end; ++from) {
    if (*from == c || static_cast<unsigned char>(*from) < 0x0E) return from;
  }
  return end;
}

}  // namespace quenlow

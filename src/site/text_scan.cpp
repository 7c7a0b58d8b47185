#include "site/text_scan.h"

#include <algorithm>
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

NonAsciiCount count_non_ascii(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  NonAsciiCount count;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step, each step's hits added up in byte-wide counters
  // that are summed before they could pass 255: this runs over every
  // chapter's text, and a byte at a time would cost as much as decoding it.
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i bf = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i bd = _mm_set1_epi8(static_cast<char>(0xBD));
  const __m128i zero = _mm_setzero_si128();
  const auto sum = [&](__m128i counters) {
    const __m128i halves = _mm_sad_epu8(counters, zero);
    return static_cast<size_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
  };
  // A step reads the two bytes after its sixteen, for a U+FFFD that starts in it.
  while (size - i >= 18) {
    const size_t steps = std::min<size_t>((size - i - 2) / 16, 255);
    __m128i leads = zero;
    __m128i replacements = zero;
    for (size_t step = 0; step < steps; ++step, i += 16) {
      const auto* at = reinterpret_cast<const __m128i*>(bytes + i);
      const __m128i first = _mm_loadu_si128(at);
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
      const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 2));
      // A hit is all ones, -1: subtracting it counts one.
      leads = _mm_sub_epi8(leads, _mm_cmpeq_epi8(_mm_and_si128(first, lead), lead));
      replacements = _mm_sub_epi8(
          replacements,
          _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, ef), _mm_cmpeq_epi8(second, bf)),
                        _mm_cmpeq_epi8(third, bd)));
    }
    count.code_points += sum(leads);
    count.replacements += sum(replacements);
  }
#endif
  for (; i < size; ++i) {
    count.code_points += bytes[i] >= 0xC0;
    count.replacements +=
        bytes[i] == 0xEF && size - i >= 3 && bytes[i + 1] == 0xBF && bytes[i + 2] == 0xBD;
  }
  return count;
}

size_t count_replacements(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // EF BF found sixteen at a time, the third byte looked at only there: it
  // also starts the halfwidth forms (U+FFC0 and above), which are rare.
  const __m128i ef = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i bf = _mm_set1_epi8(static_cast<char>(0xBF));
  // A step reads the two bytes after its sixteen, for a U+FFFD that starts in it.
  for (; size - i >= 18; i += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
    auto starts = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, ef), _mm_cmpeq_epi8(second, bf))));
    for (; starts != 0; starts &= starts - 1) {
      count += bytes[i + static_cast<size_t>(std::countr_zero(starts)) + 2] == 0xBD;
    }
  }
#endif
  for (; i < size; ++i) {
    count += bytes[i] == 0xEF && size - i >= 3 && bytes[i + 1] == 0xBF && bytes[i + 2] == 0xBD;
  }
  return count;
}

const char* find_char_or_low(const char* from, const char* end, char c) {
  for (; from < end; ++from) {
    if (*from == c || static_cast<unsigned char>(*from) < 0x0E) return from;
  }
  return end;
}

}  // namespace quenlow

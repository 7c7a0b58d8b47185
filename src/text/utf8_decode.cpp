#include "text/utf8_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text_rules.h"

namespace quenlow {
namespace {

// A word's lowest byte is the first in memory on the targets built for.
static_assert(std::endian::native == std::endian::little);

// Leads of three-byte sequences whose second byte may be any continuation byte.
constexpr std::array<bool, 256> PLAIN_THREE_BYTE_LEAD = [] {
  std::array<bool, 256> table{};
  for (int lead = 0xE1; lead <= 0xEF; ++lead) table[lead] = lead != 0xED;
  return table;
}();

// Length of the ASCII run at the start, eight bytes at a time.
size_t ascii_run(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Length of the run of plain three-byte characters at the start (leads
// E1..EF but ED, each with two continuation bytes), five characters a step
// where the target has SSE2, else none: the word steps take what is left.
size_t three_byte_run(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Leads at bytes 0, 3, 6, 9 and 12 of a step, continuations between; the
  // sixteenth byte is read but not taken.
  constexpr unsigned LEADS = 0x1249;
  constexpr unsigned CONTINUATIONS = 0x6DB6;
  const __m128i top_two = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i top_four = _mm_set1_epi8(static_cast<char>(0xF0));
  for (; n - i >= 16; i += 15) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i continuation =
        _mm_cmpeq_epi8(_mm_and_si128(bytes, top_two), _mm_set1_epi8(static_cast<char>(0x80)));
    const __m128i not_plain =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED))));
    const __m128i lead = _mm_andnot_si128(
        not_plain,
        _mm_cmpeq_epi8(_mm_and_si128(bytes, top_four), _mm_set1_epi8(static_cast<char>(0xE0))));
    const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(continuation));
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    if ((continuations & 0x7FFF) != CONTINUATIONS || (leads & LEADS) != LEADS) break;
  }
#else
  (void)p;
  (void)n;
#endif
  return i;
}

// The well-formed sequence starting at p, or how many bytes its maximal
// subpart takes when ill-formed, or that the bytes end before it could be
// told (cut: every byte so far fits). Ranges as in the Unicode table of
// well-formed byte sequences: the second byte's range depends on the lead,
// the rest are 80..BF.
enum class Kind { valid, ill_formed, cut };
struct Sequence {
  size_t length;
  Kind kind;
};

Sequence read_sequence(const unsigned char* p, size_t n) {
  unsigned char lead = p[0];
  size_t need;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;   // no overlongs
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, Kind::ill_formed};  // 80..C1, F5..FF never start a sequence
  }
  if (n < 2) return {1, Kind::cut};
  if (p[1] < low || p[1] > high) return {1, Kind::ill_formed};
  for (size_t i = 2; i < need; ++i) {
    if (i >= n) return {i, Kind::cut};
    if (p[i] < 0x80 || p[i] > 0xBF) return {i, Kind::ill_formed};
  }
  return {need, Kind::valid};
}

// Decodes p[0..n) into out and returns how many bytes it took: all of them,
// except a cut sequence at the end when more bytes may follow.
size_t decode_into(const unsigned char* p, size_t n, bool more_follow, std::string& out) {
  const char* text = reinterpret_cast<const char*>(p);
  size_t copied = 0;  // bytes before this are already in out
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i += ascii_run(p + i, n - i);
      continue;
    }
    // Most of a page's text is three-byte characters (CJK): a lead other
    // than E0 and ED takes any two continuation bytes. Runs of them are
    // checked here five characters a step, then two a load, then one.
    const size_t run_start = i;
    i += three_byte_run(p + i, n - i);
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x0000C0C000C0C000) != 0x0000808000808000 ||
          !(PLAIN_THREE_BYTE_LEAD[word & 0xFF] & PLAIN_THREE_BYTE_LEAD[(word >> 24) & 0xFF])) {
        break;
      }
      i += 6;
    }
    while (n - i >= 4) {
      uint32_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x00C0C000) != 0x00808000 || !PLAIN_THREE_BYTE_LEAD[word & 0xFF]) break;
      i += 3;
    }
    if (i != run_start) continue;
    Sequence s = read_sequence(p + i, n - i);
    if (s.kind == Kind::cut && more_follow) {
      out.append(text + copied, i - copied);
      return i;
    }
    if (s.kind != Kind::valid) {
      out.append(text + copied, i - copied);
      out.append(REPLACEMENT);
      copied = i + s.length;
    }
    i += s.length;
  }
  out.append(text + copied, n - copied);
  return n;
}

}  // namespace

void Utf8Decoder::feed(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  if (held_size_ > 0) {
    // The held bytes start a sequence: complete it from the new ones first. A
    // sequence is at most four bytes, so the held ones and three more decide it.
    unsigned char joined[7];
    std::memcpy(joined, held_, held_size_);
    const size_t extra = std::min<size_t>(n, 3);
    std::memcpy(joined + held_size_, p, extra);
    const size_t total = held_size_ + extra;
    Sequence s = read_sequence(joined, total);
    if (s.kind == Kind::cut) {  // still not enough: hold them all
      std::memcpy(held_, joined, total);
      held_size_ = total;
      return;
    }
    // The held bytes were a valid start, so the sequence (or its maximal
    // subpart) covers them all.
    decode_into(joined, s.length, false, out);
    const size_t taken = s.length - held_size_;
    held_size_ = 0;
    p += taken;
    n -= taken;
  }
  const size_t used = decode_into(p, n, true, out);
  held_size_ = n - used;
  std::memcpy(held_, p + used, held_size_);
}

void Utf8Decoder::finish(std::string& out) {
  if (held_size_ > 0) out.append(REPLACEMENT);
  held_size_ = 0;
}

}  // namespace quenlow

#include "net/utf8_decode.h"

#include <cstdint>
#include <cstring>

namespace quenlow {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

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

// The well-formed sequence starting at p, or how many bytes its maximal
// subpart takes when ill-formed. Ranges as in the Unicode table of well-formed
// byte sequences: the second byte's range depends on the lead, the rest are 80..BF.
struct Sequence {
  size_t length;
  bool valid;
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
    return {1, false};  // 80..C1, F5..FF never start a sequence
  }
  if (n < 2 || p[1] < low || p[1] > high) return {1, false};
  for (size_t i = 2; i < need; ++i) {
    if (i >= n || p[i] < 0x80 || p[i] > 0xBF) return {i, false};
  }
  return {need, true};
}

}  // namespace

std::string decode_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  size_t copied = 0;  // bytes before this are already in out
  size_t i = 0;
  while (i < n) {
    i += ascii_run(p + i, n - i);
    if (i == n) break;
    Sequence s = read_sequence(p + i, n - i);
    if (!s.valid) {
      if (out.empty()) out.reserve(n + 16);
      out.append(bytes.data() + copied, i - copied);
      out.append(REPLACEMENT);
      copied = i + s.length;
    }
    i += s.length;
  }
  if (copied == 0) return std::string(bytes);
  out.append(bytes.data() + copied, n - copied);
  return out;
}

}  // namespace quenlow

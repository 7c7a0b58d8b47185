#include "console/terminal_text.h"

#include <array>

#include "text/text_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlow {
namespace {

// Every control but LF and TAB may drive a terminal or show the line as
// something else.
constexpr std::array<bool, 256> MAY_START_SHOWN_CONTROL = [] {
  std::array<bool, 256> table = MAY_START_CONTROL;
  table['\n'] = table['\t'] = false;
  return table;
}();

bool may_start_control(char c) { return MAY_START_SHOWN_CONTROL[static_cast<unsigned char>(c)]; }

// The length of the control at text[i] that the screen replaces, or 0 when
// text[i] is harmless. A CR is one unless a LF follows: alone it would take
// the cursor back over the line.
size_t control_length(std::string_view text, size_t i) {
  if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 0 : 1;
  return control_at(text, i).length;
}

// Whether a step of bytes may hold one that starts a control. The two bytes
// after the step are read too (a bidirectional control's last two), so the
// caller leaves them in the text.
#if defined(__SSE2__)
constexpr size_t STEP = 16;
// Bytes from lo to hi, unsigned.
__m128i in_range(__m128i bytes, unsigned char lo, unsigned char hi) {
  const __m128i at_least =
      _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(lo))), bytes);
  const __m128i at_most =
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(hi))), bytes);
  return _mm_and_si128(at_least, at_most);
}
bool step_may_hold_control(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // Unsigned "below 0x20" as a signed compare, the sign bit flipped on both sides.
  const __m128i flipped = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i below_space = _mm_cmplt_epi8(flipped, _mm_set1_epi8(static_cast<char>(0xA0)));
  const __m128i lf_or_tab = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
  const __m128i c1_lead = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xC2)));
  const __m128i bidi_lead = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE2)));
  // Most steps of a page's text hold none of these: one test lets them pass.
  const __m128i suspects = _mm_or_si128(_mm_andnot_si128(lf_or_tab, below_space),
                                        _mm_or_si128(_mm_or_si128(del, c1_lead), bidi_lead));
  if (_mm_movemask_epi8(suspects) == 0) return false;
  // A CR before a LF is a line break too: pages written with CR LF put
  // one in every paragraph's gap.
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i cr_lf = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                      _mm_cmpeq_epi8(next, _mm_set1_epi8('\n')));
  const __m128i c0 = _mm_andnot_si128(_mm_or_si128(lf_or_tab, cr_lf), below_space);
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, del), c1_lead)) != 0) return true;
  // 0xE2 leads "…", "—" and the curly quotes too: only E2 80 AA-AE and
  // E2 81 A6-A9, checked whole, send the step to the byte check.
  if (_mm_movemask_epi8(bidi_lead) == 0) return false;
  const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
  const __m128i embedding = _mm_and_si128(
      _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x80))), in_range(third, 0xAA, 0xAE));
  const __m128i isolate = _mm_and_si128(
      _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x81))), in_range(third, 0xA6, 0xA9));
  return _mm_movemask_epi8(_mm_and_si128(bidi_lead, _mm_or_si128(embedding, isolate))) != 0;
}
#else
// Elsewhere a byte at a time: the step check is the byte check.
constexpr size_t STEP = 1;
bool step_may_hold_control(const char* at) { return may_start_control(*at); }
#endif

}  // namespace

// A step at a time past bytes that cannot start a control: page text is long
// and holds few bytes below 0x20 but its line breaks, no bidirectional
// control, and no 0x7F or 0xC2.
size_t first_control(std::string_view text) {
  auto control_at = [&](size_t i) { return may_start_control(text[i]) && control_length(text, i); };
  size_t i = 0;
  while (i + STEP + 2 <= text.size()) {
    if (!step_may_hold_control(text.data() + i)) {
      i += STEP;
      continue;
    }
    for (const size_t end = i + STEP; i < end; ++i) {
      if (control_at(i)) return i;
    }
  }
  for (; i < text.size(); ++i) {
    if (control_at(i)) return i;
  }
  return text.size();
}

std::string terminal_safe(std::string_view text) {
  size_t i = first_control(text);
  if (i == text.size()) return std::string(text);

  std::string out;
  out.reserve(text.size() + 8);
  size_t copied = 0;
  for (; i < text.size(); ++i) {
    if (!may_start_control(text[i])) continue;
    size_t length = control_length(text, i);
    if (length == 0) continue;
    out.append(text, copied, i - copied);
    out.append(REPLACEMENT);
    i += length - 1;
    copied = i + 1;
  }
  out.append(text, copied);
  return out;
}

}  // namespace quenlow

#include "console/terminal_text.h"

namespace quenlow {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Bytes a terminal could take as a command: the length of the control at
// text[i] (1, or 2 for a C1 control in UTF-8), or 0 when text[i] is harmless.
size_t control_length(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) return (c == '\n' || c == '\r' || c == '\t') ? 0 : 1;
  if (c == 0x7F) return 1;
  if (c == 0xC2 && i + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && control_length(text, i) == 0) ++i;
  if (i == text.size()) return std::string(text);

  std::string out;
  out.reserve(text.size() + 8);
  size_t copied = 0;
  for (; i < text.size(); ++i) {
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

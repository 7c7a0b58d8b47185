#include "net/request_address.h"

namespace quenlow {
namespace {

// Space, controls, non-ASCII and the ASCII characters no URL may hold as they are.
// "%" and "#" stay: the address may already be encoded or carry a fragment.
bool needs_encoding(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string request_address(std::string_view address) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (char ch : address) {
    auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c)) {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace quenlow

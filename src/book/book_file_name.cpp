#include "book/book_file_name.h"

#include <array>

namespace quenlow {
namespace {

// Bytes below 0x80 never occur inside a multi-byte UTF-8 sequence, so the
// title can be checked byte by byte.
bool forbidden_in_name(unsigned char c, NameRules rules) {
  if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return true;
  if (rules != NameRules::windows) return false;
  switch (c) {
    case '*':
    case '?':
    case '<':
    case '>':
    case '|':
    case '"':
      return true;
    default:
      return false;
  }
}

// ASCII only, whatever the locale; upper is in capitals.
bool equals_ignoring_case(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Windows opens the device, not a file, for "NUL.txt", "con.tar.txt" or
// "COM1 .txt": what counts is the part before the first dot, trailing spaces
// left out.
bool is_windows_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : plain) {
    if (equals_ignoring_case(stem, device)) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9, and with a superscript one, two or three
  // (U+00B9, U+00B2, U+00B3: two bytes each in UTF-8).
  const std::string_view number = stem.size() > 3 ? stem.substr(3) : std::string_view();
  const bool digit = number.size() == 1 && number[0] >= '1' && number[0] <= '9';
  const bool superscript = number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
  if (!digit && !superscript) return false;
  return equals_ignoring_case(stem.substr(0, 3), "COM") ||
         equals_ignoring_case(stem.substr(0, 3), "LPT");
}

}  // namespace

std::string book_file_name(std::string_view txtTitle, NameRules rules) {
  std::string name;
  name.reserve(txtTitle.size() + 5);
  for (char c : txtTitle) {
    name += forbidden_in_name(static_cast<unsigned char>(c), rules) ? '_' : c;
  }
  if (rules == NameRules::windows && is_windows_device_name(name)) name.insert(0, 1, '_');
  name += ".txt";
  return name;
}

}  // namespace quenlow

#include "book/book_file_name.h"

#include <array>
#include <cstdint>
#include <cstdio>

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
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : plain) {
    if (equals_ignoring_case(stem, device)) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and with a superscript one, two or three
  // (U+00B9, U+00B2, U+00B3: two bytes each in UTF-8).
  const std::string_view number = stem.size() > 3 ? stem.substr(3) : std::string_view();
  const bool digit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
  const bool superscript = number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
  if (!digit && !superscript) return false;
  return equals_ignoring_case(stem.substr(0, 3), "COM") ||
         equals_ignoring_case(stem.substr(0, 3), "LPT");
}

// The name's length as the file system counts it. Book names are valid UTF-8:
// a four-byte sequence is two UTF-16 units, any other sequence one.
std::size_t name_length(std::string_view name, NameRules rules) {
  if (rules == NameRules::posix) return name.size();
  std::size_t units = 0;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
    if (c >= 0xF0) ++units;
  }
  return units;
}

// FNV-1a, 32 bits: enough to keep two long titles with the same beginning apart.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

constexpr std::string_view PART_SUFFIX = ".part";

}  // namespace

std::string part_file_name(std::string_view bookFileName, NameRules rules,
                           std::size_t maxNameLength) {
  std::string plain = std::string(bookFileName) + std::string(PART_SUFFIX);
  const std::size_t length = name_length(bookFileName, rules);
  if (length + PART_SUFFIX.size() <= maxNameLength || length > maxNameLength) return plain;

  char hash[10];
  std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(name_hash(bookFileName)));
  const std::string tail = hash + std::string(PART_SUFFIX);
  if (maxNameLength < tail.size()) return plain;
  // Characters are dropped from the end, whole, until the rest fits.
  std::string_view kept = bookFileName;
  std::size_t kept_length = length;
  while (!kept.empty() && kept_length + tail.size() > maxNameLength) {
    std::size_t start = kept.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(kept[start]) & 0xC0) == 0x80) --start;
    kept_length -= name_length(kept.substr(start), rules);
    kept.remove_suffix(kept.size() - start);
  }
  return std::string(kept) + tail;
}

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

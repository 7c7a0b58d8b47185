#include "book/book_file_name.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "text/ascii_text.h"
#include "text/text_rules.h"
#include "text/utf8_walk.h"

namespace quenlow {
namespace {

// Besides the controls: bytes below 0x80 never occur inside a multi-byte
// UTF-8 sequence, so the title can be checked byte by byte.
bool forbidden_in_name(unsigned char c, NameRules rules) {
  if (c == '/' || c == '\\' || c == ':') return true;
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
  const bool digit = number.size() == 1 && is_digit(number[0]);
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
    if (!is_continuation(c)) ++units;
    if (sequence_length(c) == 4) ++units;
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
constexpr std::string_view BOOK_SUFFIX = ".txt";

// Where the last character of the text starts: before its continuation bytes.
std::size_t last_character_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  return start;
}

// The lower-case letter of a capital, for the letters file systems that
// ignore case fold most often: Latin (with Latin-1 and Latin Extended-A),
// Greek, Cyrillic and the full-width Latin letters. Every pair is written
// with as many UTF-8 bytes as its capital.
char32_t lower_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F) {
    // Pairs, capital first, start even below U+0138 and from U+014A up to
    // U+0177, odd otherwise.
    const bool capital_even = c < 0x138 || (c >= 0x14A && c < 0x178);
    if (c == 0x178) return 0xFF;
    return (c % 2 == 0) == capital_even ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

// The name with its capitals (as above) in lower case; other bytes, valid or
// not, as they are.
std::string lower_case(std::string_view name) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size();) {
    const auto lead = static_cast<unsigned char>(out[i]);
    const CodePoint cp = code_point_at(out, i);
    bool whole = cp.length == sequence_length(lead);
    for (std::size_t k = 1; k < cp.length; ++k) {
      whole = whole && is_continuation(static_cast<unsigned char>(out[i + k]));
    }
    if (cp.length == 1) {
      out[i] = lower_char(out[i]);
    } else if (whole && cp.length == 2) {
      const char32_t lower = lower_letter(cp.value);
      out[i] = static_cast<char>(0xC0 | (lower >> 6));
      out[i + 1] = static_cast<char>(0x80 | (lower & 0x3F));
    } else if (whole && cp.length == 3) {
      const char32_t lower = lower_letter(cp.value);
      out[i] = static_cast<char>(0xE0 | (lower >> 12));
      out[i + 1] = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
      out[i + 2] = static_cast<char>(0x80 | (lower & 0x3F));
    }
    i += whole ? cp.length : 1;
  }
  return out;
}

// The length in bytes of a blank at the start of the text: a space, a no-break
// space, an ideographic space (the indent of Chinese text); zero for none.
std::size_t leading_blank_length(std::string_view text) {
  if (text.starts_with(' ')) return 1;
  if (text.starts_with("\u00A0")) return 2;
  if (text.starts_with("\u3000")) return 3;
  return 0;
}

std::size_t trailing_blank_length(std::string_view text) {
  if (text.ends_with(' ')) return 1;
  if (text.ends_with("\u00A0")) return 2;
  if (text.ends_with("\u3000")) return 3;
  return 0;
}

// A name shows as it is in every listing: no dot in front (a hidden file on
// Linux, and "." or ".." name folders), no blank at either end (unseen, and
// Windows drops those at the end). Dots and blanks inside stay.
void make_visible(std::string& name) {
  std::size_t start = 0;
  for (;;) {
    const std::string_view rest = std::string_view(name).substr(start);
    if (rest.starts_with('.')) {
      ++start;
    } else if (const std::size_t blank = leading_blank_length(rest)) {
      start += blank;
    } else {
      break;
    }
  }
  name.erase(0, start);
  while (const std::size_t blank = trailing_blank_length(name)) name.resize(name.size() - blank);
}

}  // namespace

std::string part_file_name(std::string_view bookFileName, NameRules rules,
                           std::size_t maxNameLength) {
  const std::string lower = lower_case(bookFileName);
  std::string plain = lower + std::string(PART_SUFFIX);
  const std::size_t length = name_length(lower, rules);
  if (length + PART_SUFFIX.size() <= maxNameLength || length > maxNameLength) return plain;

  char hash[10];
  std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(name_hash(lower)));
  const std::string tail = hash + std::string(PART_SUFFIX);
  if (maxNameLength < tail.size()) return plain;
  // Characters are dropped from the end, whole, until the rest fits.
  std::string_view kept = lower;
  std::size_t kept_length = length;
  while (!kept.empty() && kept_length + tail.size() > maxNameLength) {
    const std::size_t start = last_character_start(kept);
    kept_length -= name_length(kept.substr(start), rules);
    kept.remove_suffix(kept.size() - start);
  }
  return std::string(kept) + tail;
}

std::string book_file_name(std::string_view txtTitle, NameRules rules, std::size_t maxNameLength) {
  std::string name;
  name.reserve(txtTitle.size() + 5);
  for (std::size_t i = 0; i < txtTitle.size(); ++i) {
    // A control could drive a terminal that lists the folder; a C1 or a
    // bidirectional one, though every byte of it may stand in a name, would
    // too, or show "名\u202Egnp.exe.txt" as an .exe.
    if (const std::size_t length = control_at(txtTitle, i).length) {
      name += '_';
      i += length - 1;
      continue;
    }
    const char c = txtTitle[i];
    name += forbidden_in_name(static_cast<unsigned char>(c), rules) ? '_' : c;
  }
  make_visible(name);
  if (rules == NameRules::windows && is_windows_device_name(name)) name.insert(0, 1, '_');
  // Whole characters go from the end until the name with its ending fits:
  // the file system would refuse a longer one.
  const std::size_t room =
      maxNameLength > BOOK_SUFFIX.size() ? maxNameLength - BOOK_SUFFIX.size() : 0;
  std::size_t length = name_length(name, rules);
  while (!name.empty() && length > room) {
    const std::size_t start = last_character_start(name);
    length -= name_length(std::string_view(name).substr(start), rules);
    name.resize(start);
  }
  // The cut may end on a blank; a title of nothing but dots and blanks keeps one visible mark.
  make_visible(name);
  if (name.empty() && room > 0) name.push_back('_');
  name += BOOK_SUFFIX;
  return name;
}

}  // namespace quenlow

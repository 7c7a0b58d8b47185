#pragma once

// What must hold for any input of the readers and helpers. Shared by the fuzz
// targets and the regression test that replays their corpora, so a found input
// is checked the same way in both. Each check returns an empty string when all
// holds, else what failed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "book/book_file_name.h"
#include "site/chapter_text.h"
#include "site/index_parser.h"
#include "site/site_address.h"
#include "text/utf8_decode.h"

namespace quenlow {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

// The list block as the entries are read from it: CR LF pairs of the page and
// TABs removed (a CR and a LF count as a pair only when adjacent in the page).
inline std::optional<std::string> reference_list_text(std::string_view page) {
  constexpr std::string_view OPEN = "<div id=\"list\">";
  size_t start = page.find(OPEN);
  if (start == std::string_view::npos) return std::nullopt;
  start += OPEN.size();
  size_t stop = page.find("</div>", start);
  if (stop == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = start; i < stop; ++i) {
    if (page[i] == '\t') continue;
    if (page[i] == '\r' && i + 1 < stop && page[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += page[i];
  }
  return out;
}

inline std::string check_index(std::string_view page) {
  auto index = parse_index(page);
  auto list = reference_list_text(page);
  if (!index) return {};
  if (!list) return "an index from a page without a list block";
  if (index->txtTitle.find('\n') != std::string::npos) return "title holds a LF";
  if (page.find("<h1>" + index->txtTitle + "</h1>") == std::string_view::npos)
    return "title is not the text of an <h1> line in the page";
  size_t anchors = 0;
  for (size_t at = list->find("<a href=\""); at != std::string::npos;
       at = list->find("<a href=\"", at + 1))
    ++anchors;
  if (index->linkReg.size() > anchors) return "more entries than anchors in the list";
  for (const ChapterEntry& e : index->linkReg) {
    if (e.link.find('\n') != std::string::npos) return "link holds a LF";
    if (e.title.find('\n') != std::string::npos) return "entry title holds a LF";
    if (e.link.find('\t') != std::string::npos || e.title.find('\t') != std::string::npos)
      return "entry holds a TAB, which the list text never keeps";
    if (list->find("<a href=\"" + e.link + ".html\"") == std::string::npos)
      return "link does not stand in an anchor of the list";
    if (list->find(">" + e.title + "</a>") == std::string::npos)
      return "entry title does not stand before </a> in the list";
  }
  return {};
}

inline std::string check_chapter_text(std::string_view page) {
  auto text = extract_chapter_text(page);
  if (!text) {
    if (page.find("<div id=\"content\">") != std::string_view::npos &&
        page.find("</div>", page.find("<div id=\"content\">")) != std::string_view::npos)
      return "no text although the page has a content block";
    return {};
  }
  const std::string& t = *text;
  if (t.compare(0, 2, "\n\n") != 0) return "text does not begin with two LFs";
  for (size_t i = 0; i < t.size();) {
    if (t[i] != '\n') {
      ++i;
      continue;
    }
    size_t run = t.find_first_not_of('\n', i);
    if (run == std::string::npos) run = t.size();
    if (run - i != 2) return "a run of " + std::to_string(run - i) + " LFs";
    i = run;
  }
  for (std::string_view left : {"<br />", "&nbsp;", "</div>"})
    if (t.find(left) != std::string::npos) return "text still holds " + std::string(left);
  return {};
}

// The bytes as valid UTF-8, decoded in one piece as a page's bytes are as
// they arrive: each ill-formed sequence (maximal subpart) becomes U+FFFD.
inline std::string decode_utf8(std::string_view bytes) {
  std::string out;
  Utf8Decoder decoder;
  decoder.feed(bytes, out);
  decoder.finish(out);
  return out;
}

inline std::string check_decode(std::string_view bytes) {
  std::string out = decode_utf8(bytes);
  if (!is_valid_utf8(out)) return "output is not valid UTF-8";
  if (is_valid_utf8(bytes) && out != bytes) return "valid input was changed";
  // Each ill-formed byte becomes at most one U+FFFD (three bytes).
  if (out.size() > 3 * bytes.size()) return "output longer than three bytes per input byte";
  if (decode_utf8(out) != out) return "decoding is not idempotent";
  return {};
}

// The address form written out plainly, to compare with is_toc_link.
inline bool toc_link_reference(std::string_view s) {
  if (s.substr(0, SITE_ROOT.size()) != SITE_ROOT) return false;
  s.remove_prefix(SITE_ROOT.size());
  auto digits = [&s](size_t min, size_t max) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n >= min && n <= max;
  };
  auto mark = [&s](char c) {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
  };
  return mark('/') && digits(1, 2) && mark('_') && digits(1, 6) && mark('/') && s.empty();
}

inline std::string check_toc_link(std::string_view text) {
  // Raw bytes rarely start with the root; try both as given and behind it.
  std::string behind = std::string(SITE_ROOT) + std::string(text);
  for (std::string_view t : {text, std::string_view(behind)})
    if (is_toc_link(t) != toc_link_reference(t))
      return std::string("is_toc_link differs from the address form for: ") + std::string(t);
  return {};
}

// Windows opens a device, not a file, for these names before the first dot.
inline bool is_windows_device_stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The title with each character that may not stand in a name as one "_":
// what the name must begin with.
inline std::string mapped_title(std::string_view title, std::string_view forbidden) {
  std::string mapped;
  for (size_t i = 0; i < title.size(); ++i) {
    auto c = static_cast<unsigned char>(title[i]);
    auto next = [&](size_t k) {
      return i + k < title.size() ? static_cast<unsigned char>(title[i + k]) : 0u;
    };
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      mapped += '_';
      i += 1;
    } else if (c == 0xE2 && ((next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) ||
                             (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9))) {
      mapped += '_';
      i += 2;
    } else if (c < 0x20 || c == 0x7F || forbidden.find(title[i]) != std::string_view::npos) {
      mapped += '_';
    } else {
      mapped += title[i];
    }
  }
  return mapped;
}

// The mapped title as a name shows it: no dot in front, no blank (space,
// U+00A0, U+3000) at either end.
inline std::string visible_name(std::string mapped) {
  auto blank_at_start = [](std::string_view s) -> size_t {
    if (s.starts_with(' ')) return 1;
    if (s.starts_with("\u00A0")) return 2;
    if (s.starts_with("\u3000")) return 3;
    return 0;
  };
  auto blank_at_end = [](std::string_view s) -> size_t {
    if (s.ends_with(' ')) return 1;
    if (s.ends_with("\u00A0")) return 2;
    if (s.ends_with("\u3000")) return 3;
    return 0;
  };
  for (;;) {
    if (mapped.starts_with('.')) {
      mapped.erase(0, 1);
    } else if (size_t n = blank_at_start(mapped)) {
      mapped.erase(0, n);
    } else {
      break;
    }
  }
  while (size_t n = blank_at_end(mapped)) mapped.resize(mapped.size() - n);
  return mapped;
}

// Titles are page text, which is decoded before it is read: the name rules
// meet valid UTF-8 only, and the bytes are decoded as the program does.
inline std::string check_file_name(std::string_view raw) {
  const std::string title = decode_utf8(raw);
  for (NameRules rules : {NameRules::posix, NameRules::windows}) {
    std::string name = book_file_name(title, rules);
    std::string_view forbidden = rules == NameRules::windows ? "/\\:*?<>|\"" : "/\\:";
    if (!name.ends_with(".txt")) return "name does not end in .txt";
    size_t length = 0;  // bytes, or UTF-16 units as Windows counts them
    for (unsigned char c : name) {
      if (rules == NameRules::posix)
        ++length;
      else
        length += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    }
    if (length > DEFAULT_MAX_NAME_LENGTH) return "name is longer than a file system takes";
    std::string_view mapped(name.data(), name.size() - 4);
    const std::string expected = visible_name(mapped_title(title, forbidden));
    if (visible_name(std::string(mapped)) != mapped)
      return "name is hidden or has blanks at an end";
    if (expected.empty()) {
      if (mapped != "_") return "a name of nothing visible is not \"_\"";
      continue;
    }
    // On Windows a device name is kept from the device by a leading "_".
    if (rules == NameRules::windows && mapped.size() >= 1 && mapped.starts_with('_') &&
        !std::string_view(expected).starts_with(mapped))
      mapped.remove_prefix(1);
    if (!std::string_view(expected).starts_with(mapped))
      return "name is not the title with \"_\" for what may not stand in it";
    // A cut name ends between characters, never inside one.
    if (mapped.size() < expected.size() && !mapped.empty() &&
        (static_cast<unsigned char>(expected[mapped.size()]) & 0xC0) == 0x80)
      return "name cut inside a character";
    for (size_t i = 0; i < mapped.size(); ++i) {
      auto c = static_cast<unsigned char>(mapped[i]);
      if (c < 0x20 || c == 0x7F) return "name holds a control character";
      if (forbidden.find(mapped[i]) != std::string_view::npos)
        return "name holds a forbidden character";
    }
    if (rules == NameRules::windows && is_windows_device_stem(name))
      return "name is a Windows device name";
  }
  return {};
}

}  // namespace quenlow

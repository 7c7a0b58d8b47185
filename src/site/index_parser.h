#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

// One chapter of the table of contents, both fields raw page text.
struct ChapterEntry {
  std::string link;  // the address without ".html", as written
  std::string title;
  bool operator==(const ChapterEntry&) const = default;
};

struct BookIndex {
  std::string txtTitle;
  std::vector<ChapterEntry> linkReg;
  bool operator==(const BookIndex&) const = default;
};

// Reads the title and chapter list of a table-of-contents page. No value when
// the page has no list block or no "<h1>" closed on its own line.
std::optional<BookIndex> parse_index(std::string_view htmlCode);

}  // namespace quenlow

#include "site/index_parser.h"

#include <algorithm>

#include "site/text_scan.h"

namespace quenlow {

namespace {

constexpr std::string_view LIST_OPEN = "<div id=\"list\">";
constexpr std::string_view BLOCK_CLOSE = "</div>";
constexpr std::string_view TITLE_OPEN = "<h1>";
constexpr std::string_view TITLE_CLOSE = "</h1>";
constexpr std::string_view LINK_OPEN = "<a href=\"";
constexpr std::string_view LINK_CLOSE = ".html\"";
constexpr std::string_view ANCHOR_CLOSE = "</a>";
constexpr size_t npos = std::string_view::npos;

// The text after the first opening marker up to the first closing marker after it.
std::optional<std::string_view> find_block(std::string_view text, std::string_view open,
                                           std::string_view close) {
  size_t start = find_marker(text, open);
  if (start == npos) return std::nullopt;
  start += open.size();
  size_t stop = find_marker(text, close, start);
  if (stop == npos) return std::nullopt;
  return text.substr(start, stop - start);
}

// The block without its CR LF pairs, then without its TABs. Both removals
// happen in one pass: whether a CR and a LF form a pair is decided on the
// block as given, so a CR TAB LF comes out as a CR LF that stays.
std::string list_text(std::string_view block) {
  std::string out;
  out.reserve(block.size());
  size_t read = 0;
  size_t tab = find_char(block, '\t');
  size_t cr = find_char(block, '\r');
  for (;;) {
    size_t stop = std::min(tab, cr);
    out.append(block.substr(read, stop - read));
    if (stop == block.size()) return out;
    read = stop + 1;
    if (stop == tab) {
      tab = find_char(block, '\t', read);
    } else {
      if (read < block.size() && block[read] == '\n') {
        ++read;
      } else {
        out.push_back('\r');  // a lone CR stays
      }
      cr = find_char(block, '\r', read);
    }
  }
}

// The shortest line run between the first "<h1>" and a "</h1>" on its line.
std::optional<std::string_view> find_title(std::string_view html) {
  size_t open = find_marker(html, TITLE_OPEN);
  size_t close = 0;
  while (open != npos) {
    size_t run = open + TITLE_OPEN.size();
    if (close < run) {
      close = find_marker(html, TITLE_CLOSE, run);
      if (close == npos) return std::nullopt;  // no later "<h1>" can be closed either
    }
    size_t end = find_char(html, '\n', run);
    if (close < end) return html.substr(run, close - run);
    // Every "<h1>" before this LF sees the same first "</h1>", beyond the LF.
    if (end == html.size()) return std::nullopt;
    open = find_marker(html, TITLE_OPEN, end + 1);
  }
  return std::nullopt;
}

// The anchors of the list, left to right. For an anchor starting at `start`
// each run is shortest when it stops at the first occurrence of the marker
// after it on the line: a later ".html\"" only pushes the ">" and "</a>" that
// follow further right. So an anchor whose first ".html\"", ">", "</a>" chain
// does not fit on its line fails, and so does every later anchor on that line.
void collect_entries(std::string_view list, std::vector<ChapterEntry>& entries) {
  size_t pos = 0;
  size_t end = find_char(list, '\n');  // the LF ending the line of the anchor in hand
  for (;;) {
    size_t start = find_marker(list, LINK_OPEN, pos);
    if (start == npos) return;
    if (end < start) end = find_char(list, '\n', start);
    std::string_view line = list.substr(0, end);
    size_t link = start + LINK_OPEN.size();
    size_t link_end = find_marker(line, LINK_CLOSE, link);
    size_t tag_end = link_end == npos ? npos : find_marker(line, ">", link_end + LINK_CLOSE.size());
    size_t close = tag_end == npos ? npos : find_marker(line, ANCHOR_CLOSE, tag_end + 1);
    if (close == npos) {
      if (end == list.size()) return;
      pos = end + 1;
      continue;
    }
    entries.push_back({std::string(list.substr(link, link_end - link)),
                       std::string(list.substr(tag_end + 1, close - tag_end - 1))});
    pos = close + ANCHOR_CLOSE.size();
  }
}

}  // namespace

std::optional<BookIndex> parse_index(std::string_view htmlCode) {
  std::optional<std::string_view> block = find_block(htmlCode, LIST_OPEN, BLOCK_CLOSE);
  if (!block) return std::nullopt;
  std::optional<std::string_view> title = find_title(htmlCode);
  if (!title) return std::nullopt;
  BookIndex index;
  index.txtTitle = std::string(*title);
  collect_entries(list_text(*block), index.linkReg);
  return index;
}

}  // namespace quenlow

#include "site/index_parser.h"

#include <algorithm>
#include <cstring>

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

// The list block as the anchor rule sees it, read in place: CR LF pairs and
// TABs are left out. Whether a CR and a LF pair up is decided on the block as
// given, so in CR TAB LF both the CR and the LF stay. Copying the block without
// them cost more than all the rest of the reading on a long list.
class ListText {
 public:
  explicit ListText(std::string_view block) : raw_(block) {}

  // The anchors of the list, left to right.
  void read_entries(std::vector<ChapterEntry>& entries) {
    size_t from = 0;
    for (;;) {
      Match open = find(LINK_OPEN, from);
      if (open.start == npos) return;
      if (size_t end = read_plain(open.end, entries); end != npos) {
        from = end;
        continue;
      }
      // For an anchor each run is shortest when it stops at the first marker
      // after it: a later ".html\"" only pushes the ">" and "</a>" further
      // right. Later anchors find these markers no further left, so a missing
      // one ends the list.
      Match link_end = find_after(link_close_, open.end);
      if (link_end.start == npos) return;
      Match tag_end = find_after(tag_close_, link_end.end);
      if (tag_end.start == npos) return;
      Match close = find_after(anchor_close_, tag_end.end);
      if (close.start == npos) return;
      ChapterEntry entry;
      if (!has_low_byte(open.end, close.start)) {
        // Most anchors: on one line, nothing hidden in them.
        entry.link.assign(raw_.substr(open.end, link_end.start - open.end));
        entry.title.assign(raw_.substr(tag_end.end, close.start - tag_end.end));
      } else {
        size_t line_end = find_line_end(open.end, close.start);
        if (line_end != npos) {
          // The chain does not fit on the line of the anchor, so neither does
          // that of any later anchor on this line.
          from = line_end + 1;
          continue;
        }
        copy_shown(open.end, link_end.start, entry.link);
        copy_shown(tag_end.end, close.start, entry.title);
      }
      entries.push_back(std::move(entry));
      from = close.end;
    }
  }

 private:
  // Most anchors: the rest of the chain on the anchor's line with no TAB, CR
  // or LF inside, so the first match as written is the first as shown and the
  // marker cursors are not needed. Adds the entry and gives the position after
  // its "</a>", or npos (adding nothing) when the anchor is not of that kind.
  size_t read_plain(size_t from, std::vector<ChapterEntry>& entries) const {
    const char* start = raw_.data() + from;
    const char* end = raw_.data() + raw_.size();
    const char* link_end = start;  // at the quote of ".html\""
    for (;; ++link_end) {
      link_end = find_char_or_low(link_end, end, '"');
      if (link_end == end || *link_end != '"') return npos;
      if (link_end - start >= 5 && std::memcmp(link_end - 5, ".html", 5) == 0) break;
    }
    const char* tag_end = find_char_or_low(link_end + 1, end, '>');
    if (tag_end == end || *tag_end != '>') return npos;
    const char* title = tag_end + 1;
    const char* close = title;  // at the ">" of "</a>"
    for (;; ++close) {
      close = find_char_or_low(close, end, '>');
      if (close == end || *close != '>') return npos;
      if (close - title >= 3 && std::memcmp(close - 3, "</a", 3) == 0) break;
    }
    ChapterEntry& entry = entries.emplace_back();
    entry.link.assign(start, static_cast<size_t>(link_end - 5 - start));
    entry.title.assign(title, static_cast<size_t>(close - 3 - title));
    return static_cast<size_t>(close + 1 - raw_.data());
  }

  struct Match {
    size_t start;  // raw position of the first byte, npos when there is none
    size_t end;    // raw position after the last byte
  };
  // The first match of a marker at or after a position, kept between calls:
  // each marker is looked for from positions that only move right, so a match
  // at or after the new position is still the first, and a page of anchors
  // that fail line after line is not searched to its end once per line.
  struct Cursor {
    std::string_view marker;
    bool searched = false;
    Match match{npos, npos};
  };

  bool hidden(size_t i) const {
    switch (raw_[i]) {
      case '\t':
        return true;
      case '\r':
        return i + 1 < raw_.size() && raw_[i + 1] == '\n';
      case '\n':
        return i > 0 && raw_[i - 1] == '\r';
      default:
        return false;
    }
  }

  Match find_after(Cursor& cursor, size_t from) {
    if (!cursor.searched || (cursor.match.start != npos && cursor.match.start < from)) {
      cursor.match = find(cursor.marker, from);
      cursor.searched = true;
    }
    return cursor.match;
  }

  // The first match of marker (no TAB, CR or LF in it) in the shown text that
  // starts at or after raw position from. Like find_marker, it skips ahead
  // with memchr to the marker's last byte, then checks the bytes before it,
  // stepping over the hidden ones.
  Match find(std::string_view marker, size_t from) const {
    const size_t last = marker.size() - 1;
    size_t at = from + last;
    while (at < raw_.size()) {
      // A ">" mostly follows the address right away: spare the call then.
      if (raw_[at] != marker[last]) {
        const void* hit = std::memchr(raw_.data() + at, marker[last], raw_.size() - at);
        if (!hit) break;
        at = static_cast<size_t>(static_cast<const char*>(hit) - raw_.data());
      }
      if (at - from >= last) {  // first as written, with nothing hidden inside
        size_t i = 0;
        while (i < last && raw_[at - last + i] == marker[i]) ++i;
        if (i == last) return {at - last, at + 1};
      }
      size_t start = at;
      size_t i = last;
      while (i > 0) {
        if (start == from) break;
        --start;
        if (static_cast<unsigned char>(raw_[start]) <= '\r' && hidden(start)) continue;
        if (raw_[start] != marker[i - 1]) break;
        --i;
      }
      if (i == 0) return {start, at + 1};
      ++at;
    }
    return {npos, npos};
  }

  // The first LF in [from, to) that is not part of a CR LF pair, or npos.
  size_t find_line_end(size_t from, size_t to) const {
    while (from < to) {
      const void* hit = std::memchr(raw_.data() + from, '\n', to - from);
      if (!hit) return npos;
      size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - raw_.data());
      if (lf == 0 || raw_[lf - 1] != '\r') return lf;
      from = lf + 1;
    }
    return npos;
  }

  // Whether [from, to) holds a byte below 0x0E, as TAB, CR and LF are.
  bool has_low_byte(size_t from, size_t to) const {
    return std::any_of(raw_.begin() + from, raw_.begin() + to,
                       [](char c) { return static_cast<unsigned char>(c) < 0x0E; });
  }

  // The shown bytes of [from, to).
  void copy_shown(size_t from, size_t to, std::string& out) const {
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
      if (!hidden(i)) out.push_back(raw_[i]);
    }
  }

  std::string_view raw_;
  Cursor link_close_{LINK_CLOSE};
  Cursor tag_close_{">"};
  Cursor anchor_close_{ANCHOR_CLOSE};
};

}  // namespace

std::optional<BookIndex> parse_index(std::string_view htmlCode) {
  std::optional<std::string_view> block = find_block(htmlCode, LIST_OPEN, BLOCK_CLOSE);
  if (!block) return std::nullopt;
  std::optional<std::string_view> title = find_title(htmlCode);
  if (!title) return std::nullopt;
  BookIndex index;
  index.txtTitle = std::string(*title);
  // Room for one entry per 64 bytes of block: about what a list of one
  // anchor per line holds, so the vector seldom regrows, and at most as much
  // memory as the block itself.
  index.linkReg.reserve(block->size() / 64);
  ListText(*block).read_entries(index.linkReg);
  return index;
}

}  // namespace quenlow

#include "site/chapter_text.h"

#include <cstring>

#include "site/text_scan.h"

namespace quenlow {

namespace {

constexpr std::string_view CONTENT_OPEN = "<div id=\"content\">";
constexpr std::string_view BLOCK_CLOSE = "</div>";
constexpr std::string_view BREAK = "<br />";
constexpr std::string_view SPACE = "&nbsp;";
constexpr std::string_view INDENT = "\xE3\x80\x80\xE3\x80\x80";  // two U+3000
constexpr std::string_view PARAGRAPH = "\n\n";

bool starts_with(const char* at, const char* end, std::string_view marker) {
  return static_cast<size_t>(end - at) >= marker.size() &&
         std::memcmp(at, marker.data(), marker.size()) == 0;
}

// The cleaning steps (break, spaces, break -> paragraph; space runs -> indent;
// break -> paragraph; LF runs -> exactly two LFs) done in one pass. None of
// their replacements can form or split a marker, so applying them at each
// position in that order of preference gives the same text as applying them
// one after the other over the whole text.
class Cleaner {
 public:
  explicit Cleaner(std::string_view text) : read_(text.data()), end_(text.data() + text.size()) {
    out_.reserve(PARAGRAPH.size() + INDENT.size() + text.size() + text.size() / 4);
  }

  // The text opens with a paragraph break and an indent, as if it began with
  // "<br />&nbsp;&nbsp;", read here without copying the text behind those:
  // the break opens a paragraph and the spaces run on into those the text
  // starts with; a break right after them closes the paragraph, else they
  // become the indent.
  void lead() {
    paragraph();
    skip_spaces();
    if (starts_with(read_, end_, BREAK)) {
      read_ += BREAK.size();
    } else {
      out_.append(INDENT);
    }
  }

  std::string run() {
    for (;;) {
      const char* stop = find_any_of3(read_, end_, '<', '&', '\n');
      out_.append(read_, static_cast<size_t>(stop - read_));
      read_ = stop;
      if (stop == end_) return std::move(out_);
      if (*stop == '\n') {
        paragraph();
        ++read_;
      } else if (*stop == '&') {
        if (starts_with(read_, end_, SPACE)) {
          skip_spaces();
          out_.append(INDENT);
        } else {
          out_.push_back(*read_++);
        }
      } else if (starts_with(read_, end_, BREAK)) {
        read_ += BREAK.size();
        const char* after_spaces = read_;
        skip_spaces();
        if (read_ != after_spaces && starts_with(read_, end_, BREAK)) {
          read_ += BREAK.size();  // break, spaces, break: one paragraph, no indent
        } else {
          read_ = after_spaces;  // the spaces, if any, become an indent next
        }
        paragraph();
      } else {
        out_.push_back(*read_++);
      }
    }
  }

 private:
  void skip_spaces() {
    while (starts_with(read_, end_, SPACE)) read_ += SPACE.size();
  }
  // Every run of LFs comes out as exactly two; a CR ends a run.
  void paragraph() {
    if (out_.empty() || out_.back() != '\n') out_.append(PARAGRAPH);
  }

  const char* read_;
  const char* end_;
  std::string out_;
};

}  // namespace

std::optional<std::string> extract_chapter_text(std::string_view page) {
  const std::optional<std::string_view> block = find_block(page, CONTENT_OPEN, BLOCK_CLOSE);
  if (!block) return std::nullopt;
  Cleaner cleaner(*block);
  cleaner.lead();
  return cleaner.run();
}

}  // namespace quenlow

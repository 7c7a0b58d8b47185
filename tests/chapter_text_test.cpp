/*
 * Checks how the text of a chapter is cut out of an HTML page and cleaned, where breaks become
 * blank lines and runs of space entities become an indent. Hand-written cases pin down single
 * rules, the bounds of the content block and the pages that give no text; a fixture page shows the
 * rules working together. A slow but plain regex version of the same rules then serves as the
 * measure for thousands of generated pages. Both versions must agree on the exact bytes, and on
 * when there is no text at all.
 */
#include "site/chapter_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace quenlow {
namespace {

const std::string INDENT = "\xE3\x80\x80\xE3\x80\x80";  // two U+3000
const std::string BR = "<br />";
const std::string SP = "&nbsp;";

// The content must not hold a closing div tag, as the block would end there and the rest of the
// case would go untested.
std::string content_page(const std::string& content) {
  return "<div id=\"main\"><div id=\"content\">" + content + "</div></div>";
}

TEST(ExtractChapterText, CleansTheContentBlock) {
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  };
  const Case cases[] = {
      {"indented paragraphs", SP + SP + SP + SP + "AB" + BR + BR + SP + SP + SP + SP + "CD",
       "\n\n" + INDENT + "AB\n\n" + INDENT + "CD"},
      {"break, spaces, break is a paragraph without indent", "AB" + BR + SP + SP + BR + "CD",
       "\n\n" + INDENT + "AB\n\nCD"},
      {"empty block", "", "\n\n" + INDENT},
      {"closing break of one paragraph does not open the next", BR + SP + BR + SP + BR + "X",
       "\n\n" + INDENT + "\n\nX"},
      {"one space entity between words", "A" + SP + "B", "\n\n" + INDENT + "A" + INDENT + "B"},
      {"ten space entities make one indent",
       "A" + SP + SP + SP + SP + SP + SP + SP + SP + SP + SP + "B",
       "\n\n" + INDENT + "A" + INDENT + "B"},
      {"other break and space forms stay", "<br/><br><BR />&nbsp&NBSP;&amp;",
       "\n\n" + INDENT + "<br/><br><BR />&nbsp&NBSP;&amp;"},
      {"LF after CR stands in a run of its own", "A\r\n" + BR + "\r\nB",
       "\n\n" + INDENT + "A\r\n\n\r\n\nB"},
      {"four LFs become two", "A\n\n\n\nB", "\n\n" + INDENT + "A\n\nB"},
      {"breaks and LFs merge into one paragraph", "A" + BR + "\n" + BR + "\n\n" + BR + "B",
       "\n\n" + INDENT + "A\n\nB"},
      {"block starting with a break closes the leading paragraph", BR + "A", "\n\nA"},
      {"block starting with spaces extends the leading indent", SP + "A", "\n\n" + INDENT + "A"},
      {"spaces then no break", "A" + BR + SP + SP + "B", "\n\n" + INDENT + "A\n\n" + INDENT + "B"},
      {"other tags, tabs, spaces and CR pass through", "<p>\tA  B\r</p>",
       "\n\n" + INDENT + "<p>\tA  B\r</p>"},
      {"half markers at the end", "A&nbs", "\n\n" + INDENT + "A&nbs"},
      {"half break at the end", "A<br /", "\n\n" + INDENT + "A<br /"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> text = extract_chapter_text(content_page(c.content));
    // Stops here on a missing text, since the next line dereferences it.
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(*text, c.text) << c.name << ": " << shown(*text);
  }
}

TEST(ExtractChapterText, BlockIsFirstContentUpToFirstDivClose) {
  EXPECT_EQ(extract_chapter_text("<div id=\"content\">A</div>B</div><div id=\"content\">C</div>"),
            "\n\n" + INDENT + "A");
  // A closing tag ahead of the block does not count. The LF after the opening tag follows the
  // leading indent, so it forms its own run and becomes two.
  EXPECT_EQ(extract_chapter_text("</div><div id=\"content\">\nA\n</div>"),
            "\n\n" + INDENT + "\n\nA\n\n");
}

TEST(ExtractChapterText, NoTextWithoutContentBlock) {
  EXPECT_FALSE(extract_chapter_text(""));
  EXPECT_FALSE(extract_chapter_text("<div id=\"content\">text without end"));
  EXPECT_FALSE(extract_chapter_text("<div id='content'>A</div>"));
  EXPECT_FALSE(extract_chapter_text("</div><div id=\"Content\">A</div>"));
}

TEST(ExtractChapterText, ReadsARealisticPage) {
  std::optional<std::string> text = extract_chapter_text(read_fixture("chapter_page.html"));
  ASSERT_TRUE(text);
  const std::string expected = "\n\n" + INDENT + "天刚亮，山门前的石阶上已落满了松针。\n\n" +
                               INDENT + "“你来得早。”老道士把扫帚靠在门边，“进来吧。”\n\n" +
                               INDENT + "少年点了点头，&lt;剑&gt;还背在身后。\n\n第二段里有一个" +
                               INDENT + "空格。\n\n\r\n\n\r\n\n" + INDENT + "（本章完）\r\n\n";
  EXPECT_EQ(*text, expected) << shown(*text);
}

// The cleaning steps as regular expressions applied one after the other;
// a reference for the one-pass cleaner on short pages.
std::optional<std::string> oracle_chapter_text(const std::string& page) {
  // [\s\S] also matches line ends, which a dot does not, and the lazy *? stops at the first
  // closing tag.
  static const std::regex block_re("<div id=\"content\">([\\s\\S]*?)</div>");
  // Must be replaced first, or the entities between two breaks would turn into an indent. A match
  // uses up its closing break: with the prefix, break, space, break, space, break, X leaves one
  // entity between two matches, giving LF LF, indent, LF LF, X.
  static const std::regex paragraph_re("<br />(&nbsp;)+<br />");
  static const std::regex spaces_re("(&nbsp;)+");
  static const std::regex break_re("<br />");
  static const std::regex lfs_re("\n+");
  std::smatch block;
  if (!std::regex_search(page, block, block_re)) return std::nullopt;
  // The prefix gives the first paragraph its blank line and indent. Content that starts with a
  // break completes the paragraph pattern instead, so "<br />A" becomes just two LFs and A.
  std::string text = "<br />&nbsp;&nbsp;" + block[1].str();
  text = std::regex_replace(text, paragraph_re, "\n\n");
  text = std::regex_replace(text, spaces_re, INDENT);
  text = std::regex_replace(text, break_re, "\n\n");
  // Runs last so that LFs made from breaks merge with those of the page: break, LF, break, two
  // LFs, break is nine LFs by now and ends as two.
  return std::regex_replace(text, lfs_re, "\n\n");
}

TEST(ExtractChapterText, AgreesWithRegexOracleOnGeneratedPages) {
  // Repeated entries are drawn more often. The halves can join into whole markers, such as "<br"
  // and " />", or stay broken.
  const std::vector<std::string> fragments = {
      "<br />", "<br />", "&nbsp;", "&nbsp;", "&nbsp;",
      "<br>",   "&nbsp",  "\r",     "\n",     "\n",
      "\t",     "A",      "中",     " ",      "<div id=\"content\">",
      "</div>", "<br",    " />",    "&nb",    "sp;",
      "&",      "<",      "</",     "div>",   "&amp;",
      "<p>"};
  // The fixed seed gives the same pages on every run, so a failure can be repeated.
  std::mt19937 random(777);
  auto pick = [&](std::string& page, int count) {
    for (int i = 0; i < count; ++i) page += fragments[random() % fragments.size()];
  };
  int with_text = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string page;
    pick(page, static_cast<int>(random() % 4));
    // Leaving out each tag one time in five also yields pages without a block, unless the
    // fragments happen to supply the tag.
    if (random() % 5 != 0) page += "<div id=\"content\">";
    pick(page, static_cast<int>(random() % 24));
    if (random() % 5 != 0) page += "</div>";
    pick(page, static_cast<int>(random() % 3));

    std::optional<std::string> expected = oracle_chapter_text(page);
    std::optional<std::string> actual = extract_chapter_text(page);
    ASSERT_EQ(actual, expected) << "page: " << shown(page);
    // An empty block already gives 8 bytes, two LFs and a six-byte indent, so such results are not
    // counted.
    if (expected && expected->size() > 10) ++with_text;
  }
  EXPECT_GT(with_text, 1000);  // the generator reaches the cleaning, not only the misses
}

}  // namespace
}  // namespace quenlow

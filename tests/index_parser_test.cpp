/*
 * Checks parse_index from four sides: small handmade pages that each pin one reading rule, a
 * fixture page, thousands of generated pages, and very long pages that punish repeated scanning.
 * Handmade lists are mostly wrapped by list_page, so that only the list differs between cases.
 * Generated pages go through both parse_index and oracle_parse_index, and the two results must be
 * equal, including when there is no index. A change to a reading rule therefore has to be made in
 * the handmade cases and in the oracle's expressions together.
 */
#include "site/index_parser.h"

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

// The heading is there because a page without a title gives no index at all. The list must not
// contain "</div>", which would end the block early.
std::string list_page(const std::string& list) {
  return "<h1>Book</h1>\n<div id=\"list\">" + list + "</div>\n";
}

// The list holds only what goes inside the block, and entries are compared in page order,
// duplicates included.
struct EntryCase {
  const char* name;
  std::string list;
  std::vector<ChapterEntry> entries;
};

TEST(ParseIndex, ReadsEntriesOfTheListBlock) {
  // An address runs to the next .html" on its line, so an anchor without one swallows the anchor
  // after it. CR LF pairs are removed in one pass and TABs in a second. That is why CR TAB LF
  // fails: removing the TAB forms a new CR LF that nobody removes, and its LF breaks the entry. CR
  // CR LF likewise keeps its first CR.
  const EntryCase cases[] = {
      {"two anchors, attribute after the address",
       "<a href=\"/1_1/2.html\">T2</a><a href=\"/1_1/3.html\" class=\"c\">T3</a>",
       {{"/1_1/2", "T2"}, {"/1_1/3", "T3"}}},
      {"anchor not starting with the marker",
       "<a class=\"c\" href=\"/1.html\">A</a><a href='/2.html'>B</a><A HREF=\"/3.html\">C</A>",
       {}},
      {"address without .html spans into the next anchor",
       "<a href=\"/1_1/2\">T2</a><a href=\"/1_1/3.html\">T3</a>",
       {{"/1_1/2\">T2</a><a href=\"/1_1/3", "T3"}}},
      {"lone LF in the text", "<a href=\"/1.html\">A\nB</a>", {}},
      {"lone LF before the address ending", "<a href=\"/1\n.html\">A</a>", {}},
      {"lone LF before the >", "<a href=\"/1.html\"\n>A</a>", {}},
      {"CR LF pairs are removed", "<a href=\"/1.html\"\r\n>A\r\nB</a>", {{"/1", "AB"}}},
      {"CR TAB LF leaves a LF", "<a href=\"/1.html\">A\r\t\nB</a>", {}},
      {"CR LF pairs inside markers", "<a href=\"/1.ht\r\nml\"\r\n>A</\r\na>", {{"/1", "A"}}},
      {"CR CR LF leaves a CR", "<a href=\"/1.html\">A\r\r\nB</a>", {{"/1", "A\rB"}}},
      {"LF before a CR LF pair stays", "<a href=\"/1.html\">A\n\r\nB</a>", {}},
      {"lone CR stays", "<a href=\"/1\r.html\">A\rB</a>", {{"/1\r", "A\rB"}}},
      {"TABs are removed, inside markers too",
       "\t<a h\tref=\"/1.ht\tml\">\tA\t</a\t>",
       {{"/1", "A"}}},
      {"references and tags stay in the title",
       "<a href=\"/1.html\">&amp;<b>x</b> </a>",
       {{"/1", "&amp;<b>x</b> "}}},
      {"first > after the address ends the tag",
       "<a href=\"/1.html\" t=\"a>b\">X</a>",
       {{"/1", "b\">X"}}},
      {"empty runs", "<a href=\".html\"></a>", {{"", ""}}},
      {"duplicates kept in order",
       "<a href=\"/2.html\">B</a><a href=\"/1.html\">A</a><a href=\"/2.html\">B</a>",
       {{"/2", "B"}, {"/1", "A"}, {"/2", "B"}}},
      {"failed anchor, then an entry on the next line",
       "<a href=\"/1.html\">A<a href=\"/2.html\">B\n<a href=\"/3.html\">C</a>",
       {{"/3", "C"}}},
      {"no entries", "<dl><dt>正文</dt></dl>", {}},
  };
  for (const EntryCase& c : cases) {
    std::optional<BookIndex> index = parse_index(list_page(c.list));
    // The check is fatal because the index is dereferenced right after it; the case's name tells
    // which row failed.
    ASSERT_TRUE(index) << c.name;
    EXPECT_EQ(index->txtTitle, "Book") << c.name;
    EXPECT_EQ(index->linkReg, c.entries) << c.name;
  }
}

TEST(ParseIndex, ListBlockEndsAtFirstDivCloseAndIgnoresAnchorsOutside) {
  // The four anchors stand before the list, inside it, after its first close and in a second list.
  // Only the one inside the first list may be reported.
  std::string page =
      "<a href=\"/0.html\">out</a><h1>Book</h1><div id=\"list\"><a href=\"/1.html\">A</a></div>"
      "<a href=\"/2.html\">B</a></div><div id=\"list\"><a href=\"/3.html\">C</a></div>";
  std::optional<BookIndex> index = parse_index(page);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->linkReg, (std::vector<ChapterEntry>{{"/1", "A"}}));
}

TEST(ParseIndex, ReadsTheTitle) {
  // A title without a value means that parse_index must return no index, even though the list
  // block is present.
  struct Case {
    const char* name;
    std::string page;
    std::optional<std::string> title;
  };
  const std::string list = "<div id=\"list\"></div>";
  // The leftmost <h1> that is closed on its own line wins, and its text runs to the nearest close.
  // So "<h1>A<h1>B</h1>" gives "A<h1>B", while an <h1> followed by a LF is passed over in favour
  // of a later one. A CR does not end the line.
  const Case cases[] = {
      {"before the list", "<h1>书名</h1>" + list, "书名"},
      {"after the list", list + "\n<h1>书名</h1>", "书名"},
      {"CR and markup stay", "<h1> <b>A</b>\r</h1>" + list, " <b>A</b>\r"},
      {"shortest run", "<h1>A</h1>B</h1>" + list, "A"},
      {"empty", "<h1></h1>" + list, ""},
      {"unclosed h1 passed over", "<h1>A\n</h1><h1>B</h1>" + list, "B"},
      {"nested h1 on one line", "<h1>A<h1>B</h1>" + list, "A<h1>B"},
      {"closed only on a later line", "<h1>A\n</h1>" + list, std::nullopt},
      {"no h1", "<H1>A</H1>" + list, std::nullopt},
      {"close before open", "</h1><h1>A" + list, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<BookIndex> index = parse_index(c.page);
    // Both sides must agree on whether there is a title before either is read; when both have
    // none, the case is done.
    ASSERT_EQ(index.has_value(), c.title.has_value()) << c.name;
    if (index) {
      EXPECT_EQ(index->txtTitle, *c.title) << c.name;
    }
  }
}

TEST(ParseIndex, NoIndexWithoutListBlock) {
  // Apart from the empty page, each page here has a readable title, so the missing, unclosed or
  // differently quoted list block is what must prevent an index.
  EXPECT_FALSE(parse_index(""));
  EXPECT_FALSE(parse_index("<h1>A</h1><a href=\"/1.html\">A</a>"));
  EXPECT_FALSE(parse_index("<h1>A</h1><div id=\"list\"><a href=\"/1.html\">A</a>"));
  EXPECT_FALSE(parse_index("<h1>A</h1></div><div id=\"list\">"));
  EXPECT_FALSE(parse_index("<h1>A</h1><div id='list'></div>"));
}

TEST(ParseIndex, ReadsARealisticPage) {
  std::optional<BookIndex> index = parse_index(read_fixture("toc_page.html"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->txtTitle, "青云山下");
  // Chapter 1007 is expected twice because repeated links are not merged, and its title keeps
  // "&amp;" undecoded.
  const std::vector<ChapterEntry> expected = {
      {"/3_3021/1001", "第一章 山门"},
      {"/3_3021/1002", "第二章 拜师"},
      {"/3_3021/1003", "第三章 夜雨"},
      {"/3_3021/1004", "第四章 剑冢"},
      {"/3_3021/1005", "第五章 旧信"},
      {"/3_3021/1006", "第六章 下山"},
      {"/3_3021/1007", "第七章 渡口 &amp; 客栈"},
      {"/3_3021/1007", "第七章 渡口 &amp; 客栈"},
      {"/3_3021/1008", "第八章 风起"},
  };
  EXPECT_EQ(index->linkReg, expected);
}

// The reading rules as regular expressions; std::regex is slow and recursive,
// so this only serves as a reference on short pages.
std::optional<BookIndex> oracle_parse_index(const std::string& page) {
  // The block may span lines, hence [\s\S], while the title and entry expressions use [^\n] to
  // stay on one line. All the runs are lazy, so each stops at the first marker that fits.
  static const std::regex list_re("<div id=\"list\">([\\s\\S]*?)</div>");
  static const std::regex title_re("<h1>([^\\n]*?)</h1>");
  static const std::regex entry_re("<a href=\"([^\\n]*?)\\.html\"([^\\n]*?)>([^\\n]*?)</a>");
  std::smatch list;
  std::smatch title;
  if (!std::regex_search(page, list, list_re)) return std::nullopt;
  // The title is searched in the whole page as it came, before any CR LF or TAB is removed; that
  // cleaning applies to the list text alone.
  if (!std::regex_search(page, title, title_re)) return std::nullopt;
  // The order matters: with TABs removed first, CR TAB LF would become a CR LF pair and vanish
  // too, and entries that must fail would be found.
  std::string listText = std::regex_replace(list[1].str(), std::regex("\r\n"), "");
  listText = std::regex_replace(listText, std::regex("\t"), "");
  BookIndex index{title[1].str(), {}};
  // The iterator points into listText, so that string has to stay alive and unchanged during the
  // loop. Each search goes on from the end of the previous match, so entries never overlap.
  for (auto it = std::sregex_iterator(listText.begin(), listText.end(), entry_re);
       it != std::sregex_iterator(); ++it) {
    // Group 2 is the rest of the tag after the address and is dropped.
    index.linkReg.push_back({(*it)[1].str(), (*it)[3].str()});
  }
  return index;
}

TEST(ParseIndex, AgreesWithRegexOracleOnGeneratedPages) {
  // Besides whole markers there are halves such as "<a h" and "ref=\"", which form a marker when
  // they meet, also across a TAB or CR LF that is removed inside the list.
  const std::vector<std::string> fragments = {
      "<a href=\"", ".html\"", ">",  "</a>", "<h1>",   "</h1>",  "<div id=\"list\">",
      "</div>",     "\r",      "\n", "\t",   "\r\n",   "/1_1/2", "T",
      "中",         " ",       "\"", "<a h", "ref=\"", ".ht",    "ml\"",
      "</",         "a>",      "<",  "h1>",  "<br />", "&nbsp;"};
  // The fixed seed makes each run build the same pages, so a failure can be repeated. Taking
  // remainders instead of using a standard distribution keeps that true across standard libraries.
  std::mt19937 random(20240611);
  auto chance = [&](unsigned percent) { return random() % 100 < percent; };
  auto noise = [&](std::string& page, unsigned most) {
    // The count is drawn once, from 0 to most inclusive.
    for (unsigned i = random() % (most + 1); i > 0; --i) {
      page += fragments[random() % fragments.size()];
    }
  };
  // The markers of a rule in order, each now and then swapped for a random
  // fragment, with a little noise between them.
  auto shaped = [&](std::string& page, const std::vector<std::string>& markers) {
    for (const std::string& marker : markers) {
      page += chance(12) ? fragments[random() % fragments.size()] : marker;
      noise(page, 2);
    }
  };
  const std::vector<std::string> entry = {"<a href=\"", ".html\"", ">", "</a>"};
  const std::vector<std::string> title = {"<h1>", "</h1>"};
  int with_entries = 0;
  int with_several = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string page;
    noise(page, 3);
    // The title may come before the list, after it, in both places or in neither, so pages without
    // an index are generated as well.
    if (chance(40)) shaped(page, title);
    if (chance(80)) page += "<div id=\"list\">";
    for (unsigned i = random() % 5; i > 0; --i) shaped(page, entry);
    if (chance(80)) page += "</div>";
    noise(page, 3);
    if (chance(50)) shaped(page, title);

    std::optional<BookIndex> expected = oracle_parse_index(page);
    std::optional<BookIndex> actual = parse_index(page);
    // Two missing indexes count as agreement. The first difference ends the test, with the page
    // printed so that it can become a handmade case.
    ASSERT_EQ(actual, expected) << "page: " << shown(page);
    if (expected && !expected->linkReg.empty()) ++with_entries;
    if (expected && expected->linkReg.size() > 1) ++with_several;
  }
  // The generator must reach the entry rules, not only the failure paths.
  EXPECT_GT(with_entries, 300);
  // Pages with several entries test how the scan resumes after a match, which a single entry would
  // not show.
  EXPECT_GT(with_several, 30);
}

// Pages built to make a careless scanner go quadratic; they must still read
// quickly and correctly (a wrong skip shows as a wrong entry list).
TEST(ParseIndex, LongLinesOfFailedAnchors) {
  std::string anchors;
  // These anchors have no .html" and no </a>, so a scanner that searches to the end of the line
  // for each one does quadratic work. The LF before the good entry is needed: without it the first
  // failed anchor would take its address from that entry.
  for (int i = 0; i < 20000; ++i) anchors += "<a href=\"/x\">y";
  std::optional<BookIndex> index =
      parse_index(list_page(anchors + "\n<a href=\"/1.html\">A</a>" + anchors));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->linkReg, (std::vector<ChapterEntry>{{"/1", "A"}}));

  // One failed anchor per line, the markers it lacks only at the very end.
  std::string lines;
  // Once the CR LF and the TAB are removed, one LF is left after each "y". It keeps the anchor
  // from reaching the </a> at the very end, yet a search that ignores it would cross all the
  // remaining lines.
  for (int i = 0; i < 20000; ++i) lines += "<a href=\"/x.html\">y\r\n\t\n";
  index = parse_index(list_page(lines + "<a href=\"/1.html\">A</a>"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->linkReg, (std::vector<ChapterEntry>{{"/1", "A"}}));

  std::string titles;
  // The same trap for the title: each <h1> is unclosed on its line, and the only </h1> comes after
  // all of them.
  for (int i = 0; i < 20000; ++i) titles += "<h1>a\n";
  index = parse_index(titles + "<h1>B</h1><div id=\"list\"></div>");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->txtTitle, "B");
}

}  // namespace
}  // namespace quenlow

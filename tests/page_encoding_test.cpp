#include "site/page_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "../fuzz/invariants.h"
#include "text/utf8_decode.h"

namespace quenlow {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

std::string times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// The rule's edges: more than a quarter of the non-ASCII code points, whatever
// their length in bytes, and at least NOT_UTF8_MIN_REPLACED of them U+FFFD.
// ASCII (markup, Latin text, line breaks) counts for neither side.
TEST(PageEncoding, MoreThanAQuarterOfNonAsciiReplacedAndEnoughOfThem) {
  const std::string HAN = "\xE5\xAD\x97";
  const std::string ATTRIBUTES = "<p class=\"" + times("paragraph-text ", 40) + "\">";
  const struct {
    const char* what;
    std::string text;
    bool not_utf8;
  } cases[] = {
      {"empty", "", false},
      {"ASCII only", "<p>chapter</p>\n", false},
      {"Chinese", "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0", false},
      {"fifteen replaced, nothing else", times(FFFD, 15), false},
      {"sixteen replaced, nothing else", times(FFFD, 16), true},
      {"sixteen in 64, a quarter", times(FFFD, 16) + times(HAN, 48), false},
      {"sixteen in 63", times(FFFD, 16) + times(HAN, 47), true},
      {"three stray bytes in a short text", "\xE8\xAF\xB7\xE7\x9C\x8B" + times(FFFD, 3), false},
      {"markup does not dilute", times(ATTRIBUTES + FFFD + FFFD + HAN + "</p>\r\n", 8), true},
      {"nor do ASCII blanks", times(FFFD, 16) + times(" \n\t", 1000), true},
      {"other blanks count", times(FFFD, 16) + times("\xE3\x80\x80", 48), false},
      {"two- and four-byte characters count once",
       times(FFFD, 16) + times("\xC2\xB7", 23) + times("\xF0\x9F\x98\x80", 24), true},
      {"U+1FFD is no U+FFFD", times("\xE1\xBF\xBD", 16), false},
      {"at the very end", times(HAN, 40) + times(FFFD, 16), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mostly_not_utf8(c.text), c.not_utf8);
  }
}

// "测试之书，第一章。" in GBK, three times in paragraphs with long class
// attributes, decoded as UTF-8 as the session decodes every page: some GBK
// pairs happen to be UTF-8, most are U+FFFD. The same in UTF-8 passes.
TEST(PageEncoding, GbkTextDecodedAsUtf8IsNotUtf8) {
  const std::string open = "<p class=\"" + times("chapter-paragraph ", 60) + "\">";
  const std::string gbk = times(
      open + "\xB2\xE2\xCA\xD4\xD6\xAE\xCA\xE9\xA3\xAC\xB5\xDA\xD2\xBB\xD5\xC2\xA1\xA3</p>", 3);
  EXPECT_TRUE(mostly_not_utf8(decode_utf8(gbk)));
  const std::string utf8 =
      times(open + "\xE6\xB5\x8B\xE8\xAF\x95\xE4\xB9\x8B\xE4\xB9\xA6\xEF\xBC\x8C</p>", 3);
  EXPECT_FALSE(mostly_not_utf8(utf8));
}

// A contents page is judged over all its titles together.
TEST(PageEncoding, SharesAddUpOverPieces) {
  Utf8Share share;
  share.add("<b>\xE4\xB9\xA6</b>");
  share.add(times(FFFD, 15));
  EXPECT_EQ(share.replaced, 15u);
  EXPECT_EQ(share.non_ascii, 16u);
  EXPECT_FALSE(share.mostly_not_utf8());
  share.add(FFFD);
  EXPECT_TRUE(share.mostly_not_utf8());
  share.add(times("\xE4\xB9\xA6", 60));
  EXPECT_FALSE(share.mostly_not_utf8());
}

}  // namespace
}  // namespace quenlow

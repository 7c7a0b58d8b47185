#include "site/page_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8_decode.h"

namespace quenlow {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

std::string times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// The rule's edge is a quarter of the non-blank code points, whatever their
// length in bytes; blanks (indents, line breaks) count for neither side.
TEST(PageEncoding, MoreThanAQuarterReplacedIsNotUtf8) {
  const struct {
    const char* what;
    std::string text;
    bool not_utf8;
  } cases[] = {
      {"empty", "", false},
      {"blanks only", "\n\n\xE3\x80\x80\xE3\x80\x80 \t\r\xC2\xA0", false},
      {"Chinese", "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0", false},
      {"one in four", FFFD + times("\xE5\xAD\x97", 3), false},
      {"one in three", FFFD + times("\xE5\xAD\x97", 2), true},
      {"one in four, ASCII", FFFD + "abc", false},
      {"one in four and a blank", FFFD + "ab", true},
      {"blanks do not dilute", FFFD + "a\n\n\xE3\x80\x80\xE3\x80\x80" + times(" ", 40) + "b", true},
      {"all replaced", times(FFFD, 5), true},
      {"four-byte characters count once", FFFD + times("\xF0\x9F\x98\x80", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mostly_not_utf8(c.text), c.not_utf8);
  }
}

// "测试之书，第一章。" in GBK, decoded as UTF-8 as the session decodes every page:
// some GBK pairs happen to be UTF-8, most are U+FFFD.
TEST(PageEncoding, GbkTextDecodedAsUtf8IsNotUtf8) {
  const std::string gbk =
      "\xB2\xE2\xCA\xD4\xD6\xAE\xCA\xE9\xA3\xAC\xB5\xDA\xD2\xBB\xD5\xC2\xA1\xA3";
  EXPECT_TRUE(mostly_not_utf8(decode_utf8(gbk)));
  EXPECT_FALSE(mostly_not_utf8("\xE6\xB5\x8B\xE8\xAF\x95\xE4\xB9\x8B\xE4\xB9\xA6"));
}

// A contents page is judged over all its titles together.
TEST(PageEncoding, SharesAddUpOverPieces) {
  Utf8Share share;
  share.add("\xE4\xB9\xA6");
  share.add(FFFD);
  EXPECT_EQ(share.replaced, 1u);
  EXPECT_EQ(share.non_blank, 2u);
  EXPECT_TRUE(share.mostly_not_utf8());
  share.add("abcdef");
  EXPECT_FALSE(share.mostly_not_utf8());
}

}  // namespace
}  // namespace quenlow

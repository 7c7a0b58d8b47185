/*
 * Checks the string rules for a book's addresses: the form of SITE_ROOT, which texts is_toc_link
 * accepts, how chapter_address builds an address and what toc_code takes out of a link. Inputs are
 * built from SITE_ROOT at run time, so the cases hold for whichever https host it names.
 */
#include "site/site_address.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quenlow {
namespace {

TEST(SiteRoot, IsHttpsWithoutTrailingSlash) {
  ASSERT_TRUE(SITE_ROOT.starts_with("https://"));
  EXPECT_GT(SITE_ROOT.size(), std::string_view("https://").size());
  // Links are made as root + "/1_1/", so a slash here would double the one they bring.
  EXPECT_NE(SITE_ROOT.back(), '/');
}

TEST(IsTocLink, AcceptsAndRejectsByForm) {
  const std::string root(SITE_ROOT);
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {root + "/1_1/", true},
      {root + "/12_123456/", true},
      {root + "/0_0/", true},
      {root + "/123_1/", false},           // three digits before "_"
      {root + "/1_1234567/", false},       // seven digits after it
      {root + "/_1/", false},              // no digit before "_"
      {root + "/1_/", false},              // no digit after it
      {root + "/1_1", false},              // missing final "/"
      {root + "/1_1/?a=1", false},         // query
      {root + "/1_1/#top", false},         // fragment
      {root + "/1_1/ ", false},            // trailing space
      {" " + root + "/1_1/", false},       // leading space
      {root + "/1-1/", false},             // wrong separator
      {root + "/1_1//", false},            // extra "/"
      {root + "/\xEF\xBC\x91_1/", false},  // full-width digit one
      {root + "/1_1/1.html", false},       // a chapter address
      {"http://" + root.substr(8) + "/1_1/", false},
      {"HTTPS://" + root.substr(8) + "/1_1/", false},
      {root.substr(0, root.size() - 1) + "/1_1/", false},  // host cut short
      {"/1_1/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_toc_link(c.text), c.accepted) << '"' << c.text << '"';
  }
}

TEST(IsTocLink, HostIsCaseSensitive) {
  std::string upper(SITE_ROOT);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The loop raised the scheme too; with it put back, a refusal can come only from the host's
  // case.
  upper.replace(0, 8, "https://");
  // A host of digits and dots has no upper case, so the link would be a valid one.
  if (upper == SITE_ROOT) GTEST_SKIP() << "host has no letters";
  EXPECT_FALSE(is_toc_link(upper + "/1_1/"));
}

TEST(ChapterAddress, JoinsRootLinkAndEnding) {
  const std::string root(SITE_ROOT);
  EXPECT_EQ(chapter_address("/9_99/123"), root + "/9_99/123.html");
  EXPECT_EQ(chapter_address(""), root + ".html");
  EXPECT_EQ(chapter_address("x y"), root + "x y.html");  // nothing inserted or checked
}

TEST(TocCode, IsTheBookPartOfTheLink) {
  const std::string root(SITE_ROOT);
  for (const char* code : {"1_1", "12_345", "99_999999"}) {
    const std::string link = root + "/" + code + "/";
    // toc_code is asked only about links that passed the check; root + "/12_345/" must give
    // "12_345", without either slash.
    ASSERT_TRUE(is_toc_link(link)) << link;
    EXPECT_EQ(toc_code(link), code);
  }
}

}  // namespace
}  // namespace quenlow

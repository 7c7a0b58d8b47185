#include "text/fill.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(Fill, BlanksTakeTheirValuesOnce) {
  EXPECT_EQ(fill("网站 {seconds} 秒内没有回应。", {{"seconds", "5"}}), "网站 5 秒内没有回应。");
  EXPECT_EQ(fill("{a}{b}{a}", {{"a", "1"}, {"b", "2"}}), "121");
  // A value is not read again: page text with braces stays as it is.
  EXPECT_EQ(fill("章节：{title}", {{"title", "{title}}"}}), "章节：{title}}");
  // Braces that name no blank, or are not closed, are text.
  EXPECT_EQ(fill("{x} {y", {{"a", "1"}}), "{x} {y");
  EXPECT_EQ(fill("", {}), "");
}

}  // namespace
}  // namespace quenlow

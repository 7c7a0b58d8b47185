#include "site/text_scan.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

namespace quenlow {
namespace {

// Bytes around the ones looked for: neighbours of TAB, CR, LF and of the low
// bound 0x0E, high bytes (negative as signed char) and the stop bytes themselves.
std::string mixed_bytes() {
  const std::string alphabet = std::string("ab\x0D\x0E\x0F\t\r\n<&>\"\x80\xE3\xFF\x7F", 16) + '\0';
  std::string text;
  unsigned state = 12345;
  for (int i = 0; i < 200; ++i) {
    state = state * 1103515245 + 12345;
    // Long runs of one plain byte, so that the stops fall at every offset of a block.
    char c = (state >> 16) % 3 == 0 ? alphabet[(state >> 8) % alphabet.size()] : 'x';
    text.push_back(c);
  }
  return text;
}

const char* plain_any_of3(const char* from, const char* end, char a, char b, char c) {
  while (from < end && *from != a && *from != b && *from != c) ++from;
  return from;
}

const char* plain_char_or_low(const char* from, const char* end, char c) {
  while (from < end && *from != c && static_cast<unsigned char>(*from) >= 0x0E) ++from;
  return from;
}

TEST(TextScan, FindAnyOf3AgreesWithAPlainLoopForEverySpan) {
  const std::string text = mixed_bytes();
  const char* base = text.data();
  for (size_t from = 0; from <= text.size(); ++from) {
    for (size_t to = from; to <= text.size(); ++to) {
      ASSERT_EQ(find_any_of3(base + from, base + to, '<', '&', '\n') - base,
                plain_any_of3(base + from, base + to, '<', '&', '\n') - base)
          << "span " << from << ".." << to;
      ASSERT_EQ(find_any_of3(base + from, base + to, '\xE3', '\0', '\x80') - base,
                plain_any_of3(base + from, base + to, '\xE3', '\0', '\x80') - base)
          << "span " << from << ".." << to;
    }
  }
}

TEST(TextScan, FindCharOrLowAgreesWithAPlainLoopForEverySpan) {
  const std::string text = mixed_bytes();
  const char* base = text.data();
  for (char c : {'"', '>', '\xFF', '\x0E'}) {
    for (size_t from = 0; from <= text.size(); ++from) {
      for (size_t to = from; to <= text.size(); ++to) {
        ASSERT_EQ(find_char_or_low(base + from, base + to, c) - base,
                  plain_char_or_low(base + from, base + to, c) - base)
            << "char " << static_cast<int>(c) << " span " << from << ".." << to;
      }
    }
  }
}

NonAsciiCount plain_count(std::string_view text) {
  NonAsciiCount count;
  for (size_t i = 0; i < text.size(); ++i) {
    count.code_points += static_cast<unsigned char>(text[i]) >= 0xC0;
    count.replacements += text.substr(i, 3) == "\xEF\xBF\xBD";
  }
  return count;
}

// U+FFFD, its first two bytes before another (a halfwidth form) and other
// leads at every offset of a step, and cut at its end.
TEST(TextScan, CountsAgreeWithAPlainLoopForEverySpan) {
  std::string text;
  unsigned state = 777;
  const std::string pieces[] = {"\xEF\xBF\xBD", "\xEF\xBF", "\xE5\xAD\x97", "\xC2\xB7",
                                "\xBF\xBD",     "a",        "ab\n",         "\xEF\xBF\xA5"};
  while (text.size() < 120) {
    state = state * 1103515245 + 12345;
    text += pieces[(state >> 16) % std::size(pieces)];
  }
  for (size_t from = 0; from <= text.size(); ++from) {
    for (size_t to = from; to <= text.size(); ++to) {
      const std::string_view span(text.data() + from, to - from);
      const NonAsciiCount fast = count_non_ascii(span);
      const NonAsciiCount plain = plain_count(span);
      ASSERT_EQ(fast.code_points, plain.code_points) << "span " << from << ".." << to;
      ASSERT_EQ(fast.replacements, plain.replacements) << "span " << from << ".." << to;
      ASSERT_EQ(count_replacements(span), plain.replacements) << "span " << from << ".." << to;
    }
  }
}

// Long texts of nothing but hits: no counter wraps.
TEST(TextScan, CountNonAsciiOverLongTexts) {
  std::string replaced;
  for (int i = 0; i < 5000; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_EQ(count_non_ascii(replaced).code_points, 5000u);
  EXPECT_EQ(count_non_ascii(replaced).replacements, 5000u);
  EXPECT_EQ(count_replacements(replaced), 5000u);
  EXPECT_EQ(count_non_ascii(std::string(100000, '\xFF')).code_points, 100000u);
  EXPECT_EQ(count_non_ascii(std::string(100000, 'a')).code_points, 0u);
}

TEST(TextScan, LowMeansBelow0x0E) {
  std::string text(40, 'x');
  text[20] = '\x0E';
  text[30] = '\x0D';
  text[10] = '\x80';
  EXPECT_EQ(find_char_or_low(text.data(), text.data() + text.size(), '"'), text.data() + 30);
}

}  // namespace
}  // namespace quenlow

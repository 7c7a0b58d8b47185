#include "site/text_scan.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(TextScan, LowMeansBelow0x0E) {
  std::string text(40, 'x');
  text[20] = '\x0E';
  text[30] = '\x0D';
  text[10] = '\x80';
  EXPECT_EQ(find_char_or_low(text.data(), text.data() + text.size(), '"'), text.data() + 30);
}

}  // namespace
}  // namespace quenlow

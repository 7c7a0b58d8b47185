#include "console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow {
namespace {

using namespace std::string_literals;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct SafeCase {
  const char* what;
  std::string text;
  std::string expected;
};

TEST(TerminalSafe, ReplacesControlsThatCouldDriveTheTerminal) {
  const SafeCase cases[] = {
      {"empty", "", ""},
      {"plain", "第1章 标题", "第1章 标题"},
      {"line breaks and tab stay", "a\nb\r\nc\td", "a\nb\r\nc\td"},
      {"full-width indent stays", "　　正文", "　　正文"},
      {"colour sequence", "\x1B[31mred\x1B[0m", R + "[31mred" + R + "[0m"},
      {"window title sequence", "\x1B]0;owned\x07", R + "]0;owned" + R},
      {"NUL", "a\0b"s, "a" + R + "b"},
      {"backspace and form feed", "\b\f\v", R + R + R},
      {"DEL", "x\x7Fy", "x" + R + "y"},
      {"C1 first and last", "\xC2\x80\xC2\x9F", R + R},
      {"C1 CSI",
       "\xC2\x9B"
       "2J",
       R + "2J"},
      {"NBSP is not a control", "\xC2\xA0", "\xC2\xA0"},
      {"inverted exclamation is not a control", "\xC2\xA1", "\xC2\xA1"},
      {"lone C2 at the end", "a\xC2", "a\xC2"},
      {"U+0100 is not C1", "\xC4\x80", "\xC4\x80"},
      {"controls at both ends", "\x01middle\x1F", R + "middle" + R},
  };
  for (const SafeCase& c : cases) {
    EXPECT_EQ(terminal_safe(c.text), c.expected) << c.what;
  }
}

TEST(TerminalSafe, EveryAsciiControlButLineBreaksAndTabIsReplaced) {
  for (int b = 0; b < 0x80; ++b) {
    const std::string text = "<" + std::string(1, static_cast<char>(b)) + ">";
    const bool control = b < 0x20 || b == 0x7F;
    const bool kept = !control || b == '\n' || b == '\r' || b == '\t';
    EXPECT_EQ(terminal_safe(text), kept ? text : "<" + R + ">") << "byte " << b;
  }
}

}  // namespace
}  // namespace quenlow

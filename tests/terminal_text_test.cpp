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
      // A CR alone goes back to the start of the line, over what was shown.
      {"CR alone", "第1章\r假标题", "第1章" + R + "假标题"},
      {"CR at the end", "标题\r", "标题" + R},
      {"CR before CR LF", "a\r\r\nb", "a" + R + "\r\nb"},
      {"CR LF CR", "a\r\n\rb", "a\r\n" + R + "b"},
      // A bidirectional control would show "名\u202Etxt.exe" as "名exe.txt".
      {"right-to-left override", "名\u202Etxt.exe", "名" + R + "txt.exe"},
      {"bidi embeddings and pop", "\u202A\u202B\u202C\u202D", R + R + R + R},
      {"bidi isolates", "\u2066a\u2067b\u2068c\u2069", R + "a" + R + "b" + R + "c" + R},
      {"neighbours of the bidi controls stay", "\u2029\u202F\u2065\u206A",
       "\u2029\u202F\u2065\u206A"},
      {"punctuation with the same lead stays", "“对话”……——", "“对话”……——"},
      {"cut bidi control at the end", "a\xE2\x80", "a\xE2\x80"},
  };
  for (const SafeCase& c : cases) {
    EXPECT_EQ(terminal_safe(c.text), c.expected) << c.what;
    // The first control is where the safe text first differs.
    size_t differs = 0;
    while (differs < c.text.size() && differs < c.expected.size() &&
           c.text[differs] == c.expected[differs]) {
      ++differs;
    }
    if (c.text == c.expected) differs = c.text.size();
    EXPECT_EQ(first_control(c.text), differs) << c.what;
  }
}

TEST(TerminalSafe, EveryAsciiControlButLineBreaksAndTabIsReplaced) {
  for (int b = 0; b < 0x80; ++b) {
    const std::string text = "<" + std::string(1, static_cast<char>(b)) + ">";
    const bool control = b < 0x20 || b == 0x7F;
    const bool kept = !control || b == '\n' || b == '\t';
    EXPECT_EQ(terminal_safe(text), kept ? text : "<" + R + ">") << "byte " << b;
  }
}

// Long text is read eight bytes a step: a control is found wherever it
// stands in a step, a C1 control across two steps too, and line breaks or
// bytes that only look like a C1 lead in a step hide nothing behind them.
TEST(TerminalSafe, FindsAControlAtEveryPositionOfALongText) {
  const std::string plain = "正文\n\xC2\xA0正文“正文\r\n\t正文正文正文";  // 42 bytes
  for (const std::string& control : {"\x1B"s, "\x7F"s, "\xC2\x9B"s, "\r"s, "\u202E"s}) {
    for (size_t at = 0; at <= plain.size(); ++at) {
      // A CR put before a LF makes a line break, no control; anything put
      // between the CR LF of the text leaves its CR alone, a control too.
      if (at < plain.size() && plain[at] == '\n' && (control == "\r" || plain[at - 1] == '\r'))
        continue;
      const std::string text = plain.substr(0, at) + control + plain.substr(at);
      EXPECT_EQ(first_control(text), at) << "at " << at;
      EXPECT_EQ(terminal_safe(text), plain.substr(0, at) + R + plain.substr(at)) << "at " << at;
    }
  }
  EXPECT_EQ(first_control(plain), plain.size());
}

// A CR LF is a line break wherever it stands against a step's end, its LF in
// the next step or in the bytes after the last one; a CR before anything
// else is found there too.
TEST(TerminalSafe, CrLfAndLoneCrAtEveryPlaceOfALongText) {
  for (size_t at = 0; at <= 40; ++at) {
    const std::string head(at, 'x');
    for (size_t tail : {0, 1, 2, 3, 20}) {
      const std::string after = "\n" + std::string(tail, 'y');
      EXPECT_EQ(first_control(head + "\r" + after), head.size() + 1 + after.size())
          << "CR LF at " << at << ", " << tail << " after";
      EXPECT_EQ(first_control(head + "\r\r" + after), at) << "CR CR LF at " << at;
      EXPECT_EQ(first_control(head + "\r" + std::string(tail, 'y')), at) << "CR at " << at;
    }
  }
}

}  // namespace
}  // namespace quenlow

#include "book/book_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow {
namespace {

using namespace std::string_literals;

struct NameCase {
  std::string title;
  std::string posix;    // expected under NameRules::posix
  std::string windows;  // expected under NameRules::windows
};

TEST(BookFileName, ReplacesWhatCannotStandInANameAndAddsTxt) {
  const NameCase cases[] = {
      {"诡秘之主", "诡秘之主.txt", "诡秘之主.txt"},
      {"", ".txt", ".txt"},
      {"a/b\\c:d", "a_b_c_d.txt", "a_b_c_d.txt"},
      {"../../etc/passwd", ".._.._etc_passwd.txt", ".._.._etc_passwd.txt"},
      {"C:\\Windows", "C__Windows.txt", "C__Windows.txt"},
      {"tab\there\nnew\rline", "tab_here_new_line.txt", "tab_here_new_line.txt"},
      {"nul\0byte"s, "nul_byte.txt", "nul_byte.txt"},
      {"\x01\x1F\x7F", "___.txt", "___.txt"},
      {"why? <b>|\"a*\"", "why? <b>|\"a*\".txt", "why_ _b___a__.txt"},
      // Nothing else changes: no trimming, dots and spaces kept, U+3000 and
      // C1 bytes inside multi-byte characters kept.
      {"  spaced  . ", "  spaced  . .txt", "  spaced  . .txt"},
      {"　标题　", "　标题　.txt", "　标题　.txt"},
      {"第一卷·序", "第一卷·序.txt", "第一卷·序.txt"},
      {"a%20b&c#d", "a%20b&c#d.txt", "a%20b&c#d.txt"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(book_file_name(c.title, NameRules::posix), c.posix) << c.title;
    EXPECT_EQ(book_file_name(c.title, NameRules::windows), c.windows) << c.title;
  }
}

TEST(BookFileName, LongTitleIsKeptWhole) {
  const std::string title(300, 'x');
  EXPECT_EQ(book_file_name(title, NameRules::posix), title + ".txt");
}

// Windows would open the device, not a file, for these names, extension or not.
TEST(BookFileName, WindowsDeviceNamesGetAnUnderscoreInFront) {
  const char* devices[] = {"CON", "con", "Prn", "AUX", "nul", "COM1", "com9", "LPT1", "lPt9",
                           "NUL.", "CON.tar", "aux.b.c", "NUL ", "com1  .x",
                           // superscript one, two and three count as the digits
                           "COM¹", "com²", "Com³", "LPT¹", "lpt²", "LPT³", "LPT¹.tar", "com³ .x"};
  for (const char* title : devices) {
    EXPECT_EQ(book_file_name(title, NameRules::windows), "_" + std::string(title) + ".txt")
        << title;
    EXPECT_EQ(book_file_name(title, NameRules::posix), std::string(title) + ".txt") << title;
  }
  const char* ordinary[] = {"CONSOLE", "ACON",  "COM0",  "COM10", "LPT",    "COM",     "NU L",
                            "xNUL",    " NUL",  "CON_",  "NUL-1", "ＣＯＮ", "COM⁴",    "LPT⁰",
                            "COM₁",    "COM¹¹", "COM1¹", "COM¹x", "xCOM²",  "COM\xC2", "LPT\xB9"};
  for (const char* title : ordinary) {
    EXPECT_EQ(book_file_name(title, NameRules::windows), std::string(title) + ".txt") << title;
  }
}

TEST(BookFileName, NativeRulesMatchTheBuildPlatform) {
#ifdef _WIN32
  EXPECT_EQ(native_name_rules(), NameRules::windows);
#else
  EXPECT_EQ(native_name_rules(), NameRules::posix);
#endif
  EXPECT_EQ(book_file_name("a/b"), book_file_name("a/b", native_name_rules()));
}

}  // namespace
}  // namespace quenlow

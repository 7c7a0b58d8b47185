#include "book/book_file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
      {"a/b\\c:d", "a_b_c_d.txt", "a_b_c_d.txt"},
      {"../../etc/passwd", "_.._etc_passwd.txt", "_.._etc_passwd.txt"},
      {"C:\\Windows", "C__Windows.txt", "C__Windows.txt"},
      {"tab\there\nnew\rline", "tab_here_new_line.txt", "tab_here_new_line.txt"},
      {"nul\0byte"s, "nul_byte.txt", "nul_byte.txt"},
      {"\x01\x1F\x7F", "___.txt", "___.txt"},
      {"why? <b>|\"a*\"", "why? <b>|\"a*\".txt", "why_ _b___a__.txt"},
      // Every name shows in a listing: no dot in front, no blank at either end.
      {".隐藏", "隐藏.txt", "隐藏.txt"},
      {"  前后空格  ", "前后空格.txt", "前后空格.txt"},
      {"　标题　", "标题.txt", "标题.txt"},
      {"\u00A0. .标题.\u00A0", "标题..txt", "标题..txt"},
      {" .. \u3000", "_.txt", "_.txt"},
      {"", "_.txt", "_.txt"},
      {".", "_.txt", "_.txt"},
      {"..", "_.txt", "_.txt"},
      {" CON ", "CON.txt", "_CON.txt"},
      // Nothing else changes: dots and spaces inside kept, U+3000 and C1 bytes
      // inside multi-byte characters kept.
      {"spaced  . x", "spaced  . x.txt", "spaced  . x.txt"},
      {"第　一", "第　一.txt", "第　一.txt"},
      {"第一卷·序", "第一卷·序.txt", "第一卷·序.txt"},
      {"a%20b&c#d", "a%20b&c#d.txt", "a%20b&c#d.txt"},
      // Characters that would make the name show as another: C1 controls,
      // the bidirectional embeddings, overrides and isolates, one "_" each.
      {"名\u202Egnp.exe", "名_gnp.exe.txt", "名_gnp.exe.txt"},
      {"\u202A\u202B\u202C\u202D|\u2066\u2067\u2068\u2069", "____|____.txt", "_________.txt"},
      {"a\u0080b\u009Fc", "a_b_c.txt", "a_b_c.txt"},
      // Their neighbours stay: U+00A0, U+2029, U+202F, U+2065 (unassigned), U+206A.
      {"x\u00A0\u2029\u202F\u2065\u206A", "x\u00A0\u2029\u202F\u2065\u206A.txt",
       "x\u00A0\u2029\u202F\u2065\u206A.txt"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(book_file_name(c.title, NameRules::posix), c.posix) << c.title;
    EXPECT_EQ(book_file_name(c.title, NameRules::windows), c.windows) << c.title;
  }
}

// A name the file system would refuse loses whole characters from the end of
// the title until it fits with ".txt": 255 bytes on POSIX, 255 UTF-16 units
// on Windows by default.
TEST(BookFileName, TooLongTitleIsCutBetweenCharacters) {
  struct Case {
    std::string title;
    NameRules rules;
    std::size_t limit;
    std::string name;
  };
  std::string shu85, shu83;  // 书: 3 bytes, 1 UTF-16 unit
  for (int i = 0; i < 85; ++i) shu85 += "书";
  shu83 = shu85.substr(0, 83 * 3);
  std::string astral130;  // 𠀀: 4 bytes, 2 UTF-16 units
  for (int i = 0; i < 130; ++i) astral130 += "𠀀";
  const Case cases[] = {
      {std::string(251, 'x'), NameRules::posix, 255, std::string(251, 'x') + ".txt"},
      {std::string(300, 'x'), NameRules::posix, 255, std::string(251, 'x') + ".txt"},
      // 84 characters make 252 bytes: one too many.
      {shu85, NameRules::posix, 255, shu83 + ".txt"},
      {shu85.substr(0, 84 * 3), NameRules::posix, 255, shu83 + ".txt"},
      {shu85, NameRules::windows, 255, shu85 + ".txt"},
      {shu85 + shu85 + shu85, NameRules::windows, 255,
       (shu85 + shu85 + shu85).substr(0, 251 * 3) + ".txt"},
      // Four bytes, two units: never half of one.
      {astral130, NameRules::windows, 255, astral130.substr(0, 125 * 4) + ".txt"},
      {astral130, NameRules::posix, 255, astral130.substr(0, 62 * 4) + ".txt"},
      {"ab书", NameRules::posix, 8, "ab.txt"},
      {"ab书", NameRules::posix, 9, "ab书.txt"},
      // A replaced character counts as its "_", a device name as its "_" in front.
      {"a\u202Eb", NameRules::posix, 7, "a_b.txt"},
      // A cut that ends on a blank leaves it out too.
      {"ab  cd", NameRules::posix, 8, "ab.txt"},
      {"ab\u3000cd", NameRules::windows, 7, "ab.txt"},
      {"con." + std::string(260, 'x'), NameRules::windows, 255,
       "_con." + std::string(246, 'x') + ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.substr(0, 12) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(book_file_name(c.title, c.rules, c.limit), c.name);
  }
}

// Windows would open the device, not a file, for these names, extension or not.
TEST(BookFileName, WindowsDeviceNamesGetAnUnderscoreInFront) {
  const char* devices[] = {"CON", "con", "Prn", "AUX", "nul", "COM1", "com9", "LPT1", "lPt9",
                           "NUL.", "CON.tar", "aux.b.c", "com1  .x",
                           // superscript one, two and three count as the digits
                           "COM¹", "com²", "Com³", "LPT¹", "lpt²", "LPT³", "LPT¹.tar", "com³ .x",
                           // zero too, and the console's input and output
                           "COM0", "lpt0", "Lpt0.x", "CONIN$", "conin$", "CONOUT$", "ConOut$.log",
                           "CONIN$ .x"};
  for (const char* title : devices) {
    EXPECT_EQ(book_file_name(title, NameRules::windows), "_" + std::string(title) + ".txt")
        << title;
    EXPECT_EQ(book_file_name(title, NameRules::posix), std::string(title) + ".txt") << title;
  }
  const char* ordinary[] = {
      "CONSOLE", "ACON",    "COM00", "COM10",  "LPT",     "COM",     "NU L",    "xNUL",  "CON_",
      "NUL-1",   "ＣＯＮ",  "COM⁴",  "LPT⁰",   "COM₁",    "COM¹¹",   "COM1¹",   "COM¹x", "xCOM²",
      "COM\xC2", "LPT\xB9", "CONIN", "CONOUT", "CONIN$$", "CONERR$", "xCONIN$", "COM0x"};
  for (const char* title : ordinary) {
    EXPECT_EQ(book_file_name(title, NameRules::windows), std::string(title) + ".txt") << title;
  }
  // Blanks at either end are left out first: what is left is the device's name.
  const std::pair<const char*, const char*> trimmed[] = {
      {"NUL ", "_NUL.txt"}, {" NUL", "_NUL.txt"}, {"\u3000nul\u3000", "_nul.txt"}};
  for (const auto& [title, name] : trimmed) {
    EXPECT_EQ(book_file_name(title, NameRules::windows), name) << title;
  }
}

TEST(PartFileName, IsTheBookNameWithPartUnlessThatIsTooLong) {
  struct Case {
    std::string book;
    NameRules rules;
    std::size_t limit;
    std::string part;
  };
  const std::string shu10 = "书书书书书书书书书书.txt";  // 34 bytes, 14 UTF-16 units
  const std::string astral8 = "𠀀𠀀𠀀𠀀𠀀𠀀𠀀𠀀.txt";    // 36 bytes, 20 UTF-16 units
  const Case cases[] = {
      {"书.txt", NameRules::posix, 255, "书.txt.part"},
      {"_con.txt", NameRules::windows, 255, "_con.txt.part"},
      {std::string(246, 'x') + ".txt", NameRules::posix, 255, std::string(246, 'x') + ".txt.part"},
      // The book name fits, its partial form not: cut, with the whole name's hash.
      {"abcdefghij.txt", NameRules::posix, 18, "abcd~354344f4.part"},
      {"abcdefghij.txt", NameRules::posix, 14, "~354344f4.part"},
      // Cut between characters, never inside one: 书 is 3 bytes, 1 UTF-16 unit;
      // 𠀀 is 4 bytes, 2 UTF-16 units.
      {shu10, NameRules::posix, 38, "书书书书书书书书~fe4ec55d.part"},
      {shu10, NameRules::posix, 37, "书书书书书书书~fe4ec55d.part"},
      {shu10, NameRules::windows, 16, "书书~fe4ec55d.part"},
      {shu10, NameRules::windows, 18, "书书书书~fe4ec55d.part"},
      {shu10, NameRules::windows, 19, shu10 + ".part"},
      {astral8, NameRules::windows, 24, "𠀀𠀀𠀀𠀀𠀀~2deb6dc3.part"},
      {astral8, NameRules::windows, 23, "𠀀𠀀𠀀𠀀~2deb6dc3.part"},
      {astral8, NameRules::posix, 40, "𠀀𠀀𠀀𠀀𠀀𠀀~2deb6dc3.part"},
      // The book name itself is too long: the plain form, so creating it fails early.
      {"abcdefghij.txt", NameRules::posix, 13, "abcdefghij.txt.part"},
      {shu10, NameRules::windows, 13, shu10 + ".part"},
      // No room even for the hash: the plain form, which the file system refuses.
      {"abc.txt", NameRules::posix, 10, "abc.txt.part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book + " limit " + std::to_string(c.limit));
    EXPECT_EQ(part_file_name(c.book, c.rules, c.limit), c.part);
  }
}

// On a file system that ignores case two such books meet at one partial
// file, so the second is refused while the first writes, never given a file
// of its own that takes the first one's.
TEST(PartFileName, LettersAreInLowerCase) {
  struct Case {
    std::string book;
    std::string part;
  };
  const Case cases[] = {
      {"ABC Book.txt", "abc book.txt.part"},
      {"ÀÉÎÕÜÞ×ß.txt", "àéîõüþ×ß.txt"},
      {"ĀĂĲĹĽŁŊŒŸŹŽİıĸſ.txt", "āăĳĺľłŋœÿźžİıĸſ.txt"},
      {"ΑΒΓΩΆ.txt", "αβγωΆ.txt"},
      {"ЁЂАБЯ.txt", "ёђабя.txt"},
      {"ＡＢＺａ书.txt", "ａｂｚａ书.txt"},
      // Bytes that are not UTF-8 stay as they are.
      {"A\xC3\xA0\xC3Z\xE2\x80.txt", "a\xC3\xA0\xC3z\xE2\x80.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book);
    for (NameRules rules : {NameRules::posix, NameRules::windows}) {
      const std::string part = part_file_name(c.book, rules);
      EXPECT_EQ(part, c.part.ends_with(".part") ? c.part : c.part + ".part");
    }
  }
  // Cut names too: the hash is of the name in lower case.
  const std::string upper = std::string(245, 'Y') + "ABC.txt";
  const std::string lower = std::string(245, 'y') + "abc.txt";
  EXPECT_EQ(part_file_name(upper, NameRules::posix), part_file_name(lower, NameRules::posix));
  EXPECT_TRUE(part_file_name(upper, NameRules::posix).starts_with(std::string(200, 'y')));
}

TEST(PartFileName, ShortenedNamesFitAndStayApart) {
  // Two long titles with the same beginning: both fit, ends with ".part", differ.
  const std::string a = std::string(300, 'y') + "第一部.txt";
  const std::string b = std::string(300, 'y') + "第二部.txt";
  // 313 bytes, 307 UTF-16 units
  for (auto [rules, limit] : {std::pair{NameRules::posix, std::size_t{315}},
                              std::pair{NameRules::windows, std::size_t{310}}}) {
    const std::string part_a = part_file_name(a, rules, limit);
    const std::string part_b = part_file_name(b, rules, limit);
    EXPECT_NE(part_a, part_b);
    for (const std::string& part : {part_a, part_b}) {
      EXPECT_TRUE(part.starts_with(std::string(290, 'y'))) << part;
      EXPECT_TRUE(part.ends_with(".part")) << part;
      EXPECT_LE(part.size(), limit) << part;
    }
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

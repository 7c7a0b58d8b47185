// The book file through the wide-character API, with a title that no code page holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "book/book_file.h"

namespace quenlow {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(BookFileWin32, WritesUnderItsUnicodeNameWithDeviceNamesGuarded) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("quenlow-book-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  struct Case {
    std::string title;
    std::wstring file;
  };
  const Case cases[] = {
      {"\xE4\xB9\xA6\xE3\x80\x80\xF0\xA0\x80\x80:1", L"\x4E66\x3000\xD840\xDC00_1.txt"},
      {"con", L"_con.txt"},
      {"Lpt1.x", L"_Lpt1.x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    BookFile book;
    ASSERT_EQ(book.open(c.title, dir), std::nullopt);
    EXPECT_EQ(book.write("a\nb"), std::nullopt);
    EXPECT_EQ(book.close(), std::nullopt);
    EXPECT_EQ(read_all(dir / c.file), "a\r\nb");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quenlow

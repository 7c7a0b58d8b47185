// The book file through the wide-character API, with a title that no code page holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "book/book_file.h"
#include "test_util.h"

namespace quenlow {
namespace {

TEST(BookFileWin32, WritesUnderItsUnicodeNameWithDeviceNamesGuarded) {
  TempFolder folder("quenlow-book-");
  const std::filesystem::path dir = folder.path();
  struct Case {
    std::string title;
    std::wstring file;
  };
  const Case cases[] = {
      {"\xE4\xB9\xA6\xE3\x80\x80\xF0\xA0\x80\x80:1", L"\x4E66\x3000\xD840\xDC00_1.txt"},
      {"con", L"_con.txt"},
      {"Lpt1.x", L"_Lpt1.x.txt"},
      // Cut to 255 UTF-16 units with ".txt"; the partial file's name fits too.
      {std::string(300, 'x'), std::wstring(251, L'x') + L".txt"},
      {"a\u202Egnp.exe", L"a_gnp.exe.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    BookFile book;
    ASSERT_EQ(book.open(c.title, dir), std::nullopt);
    const std::filesystem::path part =
        dir / std::u8string(book.part_name().begin(), book.part_name().end());
    EXPECT_EQ(book.write("a\nb"), std::nullopt);
    EXPECT_EQ(book.close(), std::nullopt);
    EXPECT_EQ(read_file(part), "a\r\nb");
    EXPECT_EQ(book.replace_book(), std::nullopt);
    EXPECT_EQ(read_file(dir / c.file), "a\r\nb");
    EXPECT_FALSE(std::filesystem::exists(part));
  }
}

// Another program reading the old book without letting it be deleted (as many
// editors do) blocks the replacement: the error is the system's, both files stay.
TEST(BookFileWin32, ReplacementBlockedByAnOpenOldBookKeepsBothFiles) {
  TempFolder folder("quenlow-replace-");
  const std::filesystem::path dir = folder.path();
  { std::ofstream(dir / L"\x4E66.txt", std::ios::binary) << "old"; }
  HANDLE reader = CreateFileW((dir / L"\x4E66.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  BookFile book;
  ASSERT_EQ(book.open("\xE4\xB9\xA6", dir), std::nullopt);
  ASSERT_EQ(book.write("new\n"), std::nullopt);
  ASSERT_EQ(book.close(), std::nullopt);
  std::optional<FileError> error = book.replace_book();
  ASSERT_NE(error, std::nullopt);
  EXPECT_EQ(error->cause, FileError::system);
  EXPECT_NE(error->code, 0);
  CloseHandle(reader);
  EXPECT_EQ(read_file(dir / L"\x4E66.txt"), "old");
  EXPECT_EQ(read_file(dir / L"\x4E66.txt.part"), "new\r\n");
  EXPECT_EQ(book.replace_book(), std::nullopt);  // once the reader lets go
  EXPECT_EQ(read_file(dir / L"\x4E66.txt"), "new\r\n");
}

// A read-only book or a folder under the book's name could never be replaced:
// the run stops before it starts, as when it wrote the book in place.
TEST(BookFileWin32, BookThatCannotBeReplacedStopsTheOpen) {
  TempFolder folder("quenlow-refused-");
  const std::filesystem::path dir = folder.path();
  std::filesystem::create_directories(dir / "folder.txt");
  { std::ofstream(dir / "locked.txt") << "old"; }
  SetFileAttributesW((dir / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  for (const char* title : {"folder", "locked"}) {
    SCOPED_TRACE(title);
    BookFile book;
    EXPECT_EQ(book.open(title, dir),
              (OpenFailure{OpenFailure::book_refused,
                           {FileError::system, static_cast<SystemError>(ERROR_ACCESS_DENIED)}}));
    EXPECT_FALSE(takes_text(book));
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(title) + ".txt.part")));
  }
  EXPECT_EQ(read_file(dir / "locked.txt"), "old");
  SetFileAttributesW((dir / "locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What was planted at the partial file's name only loses its name; a folder
// there stops the open.
TEST(BookFileWin32, NothingAtThePartialFileNameIsWrittenThrough) {
  TempFolder folder("quenlow-planted-");
  const std::filesystem::path dir = folder.path();
  { std::ofstream(dir / "precious", std::ios::binary) << "precious"; }
  ASSERT_TRUE(
      CreateHardLinkW((dir / "book.txt.part").c_str(), (dir / "precious").c_str(), nullptr));
  BookFile book;
  ASSERT_EQ(book.open("book", dir), std::nullopt);
  ASSERT_EQ(book.write("new\n"), std::nullopt);
  ASSERT_EQ(book.close(), std::nullopt);
  ASSERT_EQ(book.replace_book(), std::nullopt);
  EXPECT_EQ(read_file(dir / "book.txt"), "new\r\n");
  EXPECT_EQ(read_file(dir / "precious"), "precious");
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "precious"), 1u);

  std::filesystem::create_directory(dir / "folder.txt.part");
  EXPECT_EQ(book.open("folder", dir), (OpenFailure{OpenFailure::part_failed, {FileError::folder}}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.txt.part"));
}

// The share mode is the hold: a second open of the same book is turned away
// until the first has let go, and the first still renames its file at the end.
TEST(BookFileWin32, OneRunPerBookAndFolder) {
  TempFolder folder("quenlow-held-");
  const std::filesystem::path dir = folder.path();
  { std::ofstream(dir / "book.txt", std::ios::binary) << "old"; }
  const OpenFailure busy{OpenFailure::part_busy, {}};
  {
    BookFile first;
    ASSERT_EQ(first.open("book", dir), std::nullopt);
    ASSERT_EQ(first.write("first\n"), std::nullopt);
    ASSERT_EQ(first.flush(), std::nullopt);
    BookFile second;
    EXPECT_EQ(second.open("book", dir), busy);
    EXPECT_EQ(read_file(dir / "book.txt.part"), "first\r\n");  // readers may look in
    ASSERT_EQ(first.close(), std::nullopt);
    EXPECT_EQ(second.open("book", dir), busy);
    ASSERT_EQ(first.replace_book(), std::nullopt);
    EXPECT_EQ(read_file(dir / "book.txt"), "first\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "book.txt.part"));
  }
  {
    auto unfinished = std::make_unique<BookFile>();
    ASSERT_EQ(unfinished->open("book", dir), std::nullopt);
    ASSERT_EQ(unfinished->write("cut short\n"), std::nullopt);
    ASSERT_EQ(unfinished->flush(), std::nullopt);
    unfinished.reset();
    BookFile next;
    ASSERT_EQ(next.open("book", dir), std::nullopt);
    EXPECT_EQ(read_file(dir / "book.txt.part"), "");
    ASSERT_EQ(next.close(), std::nullopt);
    ASSERT_EQ(next.replace_book(), std::nullopt);
    EXPECT_EQ(read_file(dir / "book.txt"), "");
  }
}

}  // namespace
}  // namespace quenlow

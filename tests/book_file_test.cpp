#include "book/book_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quenlow {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class BookFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quenlow_book_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  static fs::path utf8_path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(dir_ / utf8_path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names_in_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::u8string name = entry.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    return names;
  }
  bool exists(const std::string& name) const { return fs::exists(dir_ / utf8_path(name)); }
  // The whole file as written by one BookFile: open, every text, close, replace.
  std::string written(const std::vector<std::string>& texts) {
    BookFile file;
    EXPECT_EQ(file.open("book", dir_), std::nullopt);
    for (const std::string& text : texts) EXPECT_EQ(file.write(text), std::nullopt);
    EXPECT_EQ(file.close(), std::nullopt);
    EXPECT_EQ(file.replace_book(), std::nullopt);
    EXPECT_FALSE(exists("book.txt.part"));
    return contents("book.txt");
  }

  fs::path dir_;
};

TEST_F(BookFileTest, ChapterLayoutIsStoredWithCrLf) {
  // Title line, then the chapter text and two line breaks, as the run writes them.
  const std::string title = "T";
  const std::string txtData = "\n\n　　AB\n\n　　CD";
  EXPECT_EQ(written({title, "\n", txtData, "\n\n"}), "T\r\n\r\n\r\n　　AB\r\n\r\n　　CD\r\n\r\n");
}

TEST_F(BookFileTest, LfBecomesCrLfAndNothingElseChanges) {
  struct Case {
    std::vector<std::string> texts;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"\n"}, "\r\n"},
      {{"\n\n\n"}, "\r\n\r\n\r\n"},
      {{"abc"}, "abc"},
      {{"a\nb"}, "a\r\nb"},
      {{"\r"}, "\r"},
      {{"\r\n"}, "\r\r\n"},
      {{"a\r\nb\rc\n"}, "a\r\r\nb\rc\r\n"},
      {{"a", "", "\n", "b\n"}, "a\r\nb\r\n"},
      {{"\xEF\xBB\xBF"
        "bom as text"},
       "\xEF\xBB\xBF"
       "bom as text"},
      {{std::string("nul\0\n", 5)}, std::string("nul\0\r\n", 6)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.texts), c.expected) << testing::PrintToString(c.texts);
  }
}

TEST_F(BookFileTest, LargeTextIsConvertedWhole) {
  std::string text, expected;
  for (int i = 0; i < 50000; ++i) {
    const std::string line = "第" + std::to_string(i) + "行";
    text += line + "\n";
    expected += line + "\r\n";
  }
  EXPECT_EQ(written({text, text}), expected + expected);
}

// Converted a bounded piece at a time: line breaks near the end of a piece and
// lines longer than a piece come out whole.
TEST_F(BookFileTest, LineBreaksAtAnyPlaceOfALongText) {
  const size_t piece = 64 * 1024;
  for (size_t at : {piece - 2, piece - 1, piece, piece + 1, 2 * piece - 2, 2 * piece + 1}) {
    std::string text(3 * piece, 'x');
    text[at] = '\n';
    text[at + 3] = '\n';
    std::string expected = text.substr(0, at) + "\r\nxx\r\n" + text.substr(at + 4);
    EXPECT_EQ(written({text}), expected) << "at " << at;
  }
}

TEST_F(BookFileTest, EmptyBookLeavesZeroBytes) {
  BookFile file;
  ASSERT_EQ(file.open("空", dir_), std::nullopt);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.close(), std::nullopt);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.replace_book(), std::nullopt);
  EXPECT_EQ(fs::file_size(dir_ / utf8_path("空.txt")), 0u);
  EXPECT_EQ(names_in_dir(), std::vector<std::string>{"空.txt"});
}

TEST_F(BookFileTest, ExistingFileIsReplaced) {
  { std::ofstream(dir_ / "book.txt", std::ios::binary) << "an older and longer run\r\n"; }
  EXPECT_EQ(written({"new\n"}), "new\r\n");
  EXPECT_EQ(written({}), "");
}

TEST_F(BookFileTest, TitleWithSlashesStaysInTheDirectory) {
  fs::create_directory(dir_ / "a");
  BookFile file;
  ASSERT_EQ(file.open("a/b\\..:c", dir_), std::nullopt);
  EXPECT_EQ(file.name(), "a_b_.._c.txt");
  EXPECT_EQ(file.part_name(), "a_b_.._c.txt.part");
  ASSERT_EQ(file.close(), std::nullopt);
  ASSERT_EQ(file.replace_book(), std::nullopt);
  EXPECT_TRUE(fs::is_empty(dir_ / "a"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "a_b_.._c.txt"));
}

TEST_F(BookFileTest, ChineseNameIsTheFileName) {
  BookFile file;
  ASSERT_EQ(file.open("诡秘之主　第一卷", dir_), std::nullopt);
  EXPECT_EQ(file.name(), "诡秘之主　第一卷.txt");
  ASSERT_EQ(file.write("正文\n"), std::nullopt);
  ASSERT_EQ(file.close(), std::nullopt);
  ASSERT_EQ(file.replace_book(), std::nullopt);
  EXPECT_EQ(names_in_dir(), std::vector<std::string>{"诡秘之主　第一卷.txt"});
  EXPECT_EQ(contents("诡秘之主　第一卷.txt"), "正文\r\n");
}

TEST_F(BookFileTest, FlushMakesWrittenTextVisibleInThePartialFile) {
  BookFile file;
  ASSERT_EQ(file.open("book", dir_), std::nullopt);
  ASSERT_EQ(file.write("chapter one\n"), std::nullopt);
  ASSERT_EQ(file.flush(), std::nullopt);
  EXPECT_EQ(contents("book.txt.part"), "chapter one\r\n");
  ASSERT_EQ(file.write("chapter two\n"), std::nullopt);
  ASSERT_EQ(file.flush(), std::nullopt);
  EXPECT_EQ(contents("book.txt.part"), "chapter one\r\nchapter two\r\n");
  EXPECT_FALSE(exists("book.txt"));
  EXPECT_EQ(file.close(), std::nullopt);
}

// A run that stops anywhere before replace_book(): the old book as it was, the
// partial file with what was written.
TEST_F(BookFileTest, OldBookIsUntouchedUntilReplaced) {
  const std::string old_book = "第1章\r\n\r\n\r\n　　旧的正文\r\n\r\n";
  { std::ofstream(dir_ / "book.txt", std::ios::binary) << old_book; }
  // Held open as a reader would: the old file itself must never be written to.
  std::ifstream reader(dir_ / "book.txt", std::ios::binary);
  struct Stop {
    const char* what;
    bool close;
    bool replace;
  };
  for (Stop stop :
       {Stop{"destroyed while open", false, false}, Stop{"closed, not replaced", true, false}}) {
    SCOPED_TRACE(stop.what);
    {
      BookFile file;
      ASSERT_EQ(file.open("book", dir_), std::nullopt);
      ASSERT_EQ(file.write("new\n"), std::nullopt);
      ASSERT_EQ(file.flush(), std::nullopt);
      EXPECT_EQ(contents("book.txt"), old_book);
      ASSERT_EQ(file.write("unflushed\n"), std::nullopt);
      if (stop.close) {
        ASSERT_EQ(file.close(), std::nullopt);
      }
    }
    EXPECT_EQ(contents("book.txt"), old_book);
    EXPECT_EQ(contents("book.txt.part"), "new\r\nunflushed\r\n");
  }

  BookFile file;
  ASSERT_EQ(file.open("book", dir_), std::nullopt);
  EXPECT_EQ(contents("book.txt.part"), "");  // the leftover is ours: emptied
  ASSERT_EQ(file.write("whole\n"), std::nullopt);
  ASSERT_EQ(file.close(), std::nullopt);
  EXPECT_EQ(contents("book.txt"), old_book);
  ASSERT_EQ(file.replace_book(), std::nullopt);
  EXPECT_EQ(contents("book.txt"), "whole\r\n");
  EXPECT_EQ(names_in_dir(), std::vector<std::string>{"book.txt"});
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), old_book);
}

TEST_F(BookFileTest, FailedReplacementKeepsBothFiles) {
  BookFile file;
  EXPECT_EQ(file.replace_book(), std::string(std::strerror(EBADF)));  // never opened
  ASSERT_EQ(file.open("book", dir_), std::nullopt);
  ASSERT_EQ(file.write("text\n"), std::nullopt);
  EXPECT_EQ(file.replace_book(), std::string(std::strerror(EBUSY)));  // still open
  ASSERT_EQ(file.close(), std::nullopt);
  // Something else took the book's name while the run went on.
  fs::create_directory(dir_ / "book.txt");
  { std::ofstream(dir_ / "book.txt" / "inside") << "x"; }
  EXPECT_EQ(file.replace_book(), std::string(std::strerror(EISDIR)));
  EXPECT_EQ(contents("book.txt.part"), "text\r\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "book.txt"));
}

TEST_F(BookFileTest, OpeningAgainClosesTheFirstFileUnfinished) {
  BookFile file;
  ASSERT_EQ(file.open("one", dir_), std::nullopt);
  ASSERT_EQ(file.write("1\n"), std::nullopt);
  ASSERT_EQ(file.open("two", dir_), std::nullopt);
  ASSERT_EQ(file.write("2\n"), std::nullopt);
  ASSERT_EQ(file.close(), std::nullopt);
  ASSERT_EQ(file.replace_book(), std::nullopt);
  EXPECT_EQ(contents("one.txt.part"), "1\r\n");
  EXPECT_FALSE(exists("one.txt"));
  EXPECT_EQ(contents("two.txt"), "2\r\n");
}

// ext4, tmpfs and most others take 255 bytes.
TEST_F(BookFileTest, PartialFileNameFitsWhereTheBookNameFits) {
  const std::size_t limit = static_cast<std::size_t>(pathconf(dir_.c_str(), _PC_NAME_MAX));
  const std::string fits(limit - 4, 'x');  // plus ".txt": exactly the limit
  BookFile file;
  ASSERT_EQ(file.open(fits, dir_), std::nullopt);
  EXPECT_EQ(file.name(), fits + ".txt");
  EXPECT_EQ(file.part_name().size(), limit);
  EXPECT_TRUE(file.part_name().ends_with(".part"));
  ASSERT_EQ(file.write("long\n"), std::nullopt);
  ASSERT_EQ(file.close(), std::nullopt);
  ASSERT_EQ(file.replace_book(), std::nullopt);
  EXPECT_EQ(names_in_dir(), std::vector<std::string>{fits + ".txt"});
  EXPECT_EQ(contents(fits + ".txt"), "long\r\n");

  // One byte more and the book itself cannot exist: the run stops at once, as it always did.
  EXPECT_EQ(file.open(fits + "x", dir_), std::string(std::strerror(ENAMETOOLONG)));
  EXPECT_EQ(file.name(), fits + "x.txt");
}

TEST_F(BookFileTest, OpenFailureGivesTheSystemReason) {
  { std::ofstream(dir_ / "plain_file") << "x"; }
  fs::create_directory(dir_ / "taken.txt");
  fs::create_directory(dir_ / "parted.txt.part");
  struct Case {
    const char* what;
    fs::path dir;
    const char* title;
    int error;
  };
  const Case cases[] = {
      {"missing directory", dir_ / "missing", "book", ENOENT},
      {"directory is a file", dir_ / "plain_file", "book", ENOTDIR},
      {"name is a directory", dir_, "taken", EISDIR},
      {"the partial file's name is a directory", dir_, "parted", EISDIR},
  };
  for (const Case& c : cases) {
    BookFile file;
    EXPECT_EQ(file.open(c.title, c.dir), std::string(std::strerror(c.error))) << c.what;
    EXPECT_FALSE(file.is_open()) << c.what;
    EXPECT_EQ(file.name(), std::string(c.title) + ".txt") << c.what;
    EXPECT_EQ(file.write("x"), std::string(std::strerror(EBADF))) << c.what;
  }
}

TEST_F(BookFileTest, OpenFailsInAReadOnlyDirectoryOrOnAReadOnlyBook) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  { std::ofstream(dir_ / "locked.txt") << "old"; }
  fs::permissions(dir_ / "locked.txt", fs::perms::owner_read);
  BookFile file;
  // A renaming would replace it, but writing it never could: it stays.
  EXPECT_EQ(file.open("locked", dir_), std::string(std::strerror(EACCES)));
  EXPECT_FALSE(exists("locked.txt.part"));
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(file.open("book", dir_), std::string(std::strerror(EACCES)));
  EXPECT_FALSE(file.is_open());
}

// /dev/full takes the open but fails every write with ENOSPC, like a full disk.
class FullDiskTest : public BookFileTest {
 protected:
  void SetUp() override {
    BookFileTest::SetUp();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", dir_ / "full.txt.part");
    ASSERT_EQ(file_.open("full", dir_), std::nullopt);
  }
  BookFile file_;
  const std::string no_space_ = std::strerror(ENOSPC);
};

TEST_F(FullDiskTest, CloseReportsTheFailedFinalFlush) {
  ASSERT_EQ(file_.write("small, still buffered\n"), std::nullopt);
  EXPECT_EQ(file_.close(), no_space_);
  EXPECT_FALSE(file_.is_open());
}

TEST_F(FullDiskTest, FlushReportsTheFailure) {
  ASSERT_EQ(file_.write("small, still buffered\n"), std::nullopt);
  EXPECT_EQ(file_.flush(), no_space_);
}

TEST_F(FullDiskTest, LargeWriteReportsTheFailure) {
  EXPECT_EQ(file_.write(std::string(1 << 20, 'x')), no_space_);
}

}  // namespace
}  // namespace quenlow

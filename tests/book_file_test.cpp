#include "book/book_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace quenlow {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class BookFileTest : public testing::Test {
 protected:
  std::string contents(const std::string& name) const { return read_file(dir_ / utf8_path(name)); }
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

  TempFolder folder_{"quenlow_book_"};
  fs::path dir_ = folder_.path();
};

TEST_F(BookFileTest, ChapterLayoutIsStoredWithCrLf) {
  // Title line, then the chapter text and two line breaks, as the run writes them.
  const std::string title = "T";
  const std::string txtData = "\n\n　　AB\n\n　　CD";
  EXPECT_EQ(written({title, "\n", txtData, "\n\n"}), "T\r\n\r\n\r\n　　AB\r\n\r\n　　CD\r\n\r\n");
}

TEST_F(BookFileTest, LfBecomesCrLfControlsBecomeReplacementsAndNothingElseChanges) {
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
      {{std::string("nul\0\n", 5)}, "nul" + R + "\r\n"},
      {{"tab\tstays"}, "tab\tstays"},
      // cat of the book must not colour the terminal, set its title or make it answer.
      {{"\x1B[31mred\x1B]0;t\x07\x1B[6n"}, R + "[31mred" + R + "]0;t" + R + R + "[6n"},
      {{"\x01\x08\x0B\x0C\x1F\x7F"}, R + R + R + R + R + R},
      {{"\xC2\x80\xC2\x9B"
        "2J\xC2\x9F"},
       R + R + "2J" + R},
      {{"\xC2\xA0\xC2\xB7\xC2\xBF 不是控制字符"}, "\xC2\xA0\xC2\xB7\xC2\xBF 不是控制字符"},
      {{"\u202E bidi stays in the text"}, "\u202E bidi stays in the text"},
      {{"lone lead at the end\xC2"}, "lone lead at the end\xC2"},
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

// A paragraph's gap of LFs and CRs (as pages written with CR LF leave it) is
// taken in one stop: it comes out whole across a piece's end, at the text's
// end, and stops at the control or the text after it.
TEST_F(BookFileTest, ParagraphGapsAtAnyPlaceOfALongText) {
  const size_t piece = 64 * 1024;
  const std::pair<std::string, std::string> gaps[] = {
      {"\n\n\r\n\n\r\n\n", "\r\n\r\n\r\r\n\r\n\r\r\n\r\n"},
      {"\n\r\x1B\n", "\r\n\r" + R + "\r\n"},
      {"\n\r\r\x7F", "\r\n\r\r" + R},
  };
  for (const auto& [gap, written_as] : gaps) {
    for (size_t at : {size_t{0}, piece - 3, piece - 2, piece - 1, piece, 2 * piece - 1}) {
      for (const std::string after : {"", "yy", "\xC2\x9B"}) {
        const std::string text = std::string(at, 'x') + gap + after;
        const std::string expected =
            std::string(at, 'x') + written_as + (after == "\xC2\x9B" ? R : after);
        EXPECT_EQ(written({text}), expected)
            << testing::PrintToString(gap) << " at " << at << " before " << after.size();
      }
    }
  }
}

// Every byte that is written otherwise, and its neighbours that are not, at
// each place of the first words: none is passed over by the word steps.
TEST_F(BookFileTest, SpecialBytesAtEveryPlaceOfAWord) {
  const std::pair<std::string, std::string> bytes[] = {
      {"\n", "\r\n"},
      {"\x1B", R},
      {"\x1F", R},
      {std::string(1, '\0'), R},
      {"\x7F", R},
      {"\xC2\x9B", R},
      {"\t", "\t"},
      {"\r", "\r"},
      {" ", " "},
      {"\x7E", "\x7E"},
      {"\xC2\xB7", "\xC2\xB7"},
      {"\xC3\x9B", "\xC3\x9B"},
      {"\xE5\xAD\x97", "\xE5\xAD\x97"},
  };
  for (const auto& [byte, written_as] : bytes) {
    for (size_t at = 0; at < 18; ++at) {
      const std::string text = std::string(at, 'x') + byte + std::string(20, 'y');
      EXPECT_EQ(written({text}), std::string(at, 'x') + written_as + std::string(20, 'y'))
          << testing::PrintToString(byte) << " at " << at;
    }
  }
}

// A control replaced at the end of a piece, a C1 control across two.
TEST_F(BookFileTest, ControlsAtAnyPlaceOfALongText) {
  const size_t piece = 64 * 1024;
  for (size_t at : {piece - 2, piece - 1, piece, piece + 1, 2 * piece - 1}) {
    for (const std::string control : {"\x1B", "\xC2\x9B"}) {
      const std::string text = std::string(at, 'x') + control + "\n" + std::string(piece, 'y');
      const std::string expected = std::string(at, 'x') + R + "\r\n" + std::string(piece, 'y');
      EXPECT_EQ(written({text}), expected) << "at " << at;
    }
  }
}

TEST_F(BookFileTest, EmptyBookLeavesZeroBytes) {
  BookFile file;
  ASSERT_EQ(file.open("空", dir_), std::nullopt);
  EXPECT_TRUE(takes_text(file));
  EXPECT_EQ(file.close(), std::nullopt);
  EXPECT_FALSE(takes_text(file));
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
// partial file with what was written: a chapter not yet ended by flush() only
// when the file was closed.
TEST_F(BookFileTest, OldBookIsUntouchedUntilReplaced) {
  const std::string old_book = "第1章\r\n\r\n\r\n　　旧的正文\r\n\r\n";
  { std::ofstream(dir_ / "book.txt", std::ios::binary) << old_book; }
  // Held open as a reader would: the old file itself must never be written to.
  std::ifstream reader(dir_ / "book.txt", std::ios::binary);
  struct Stop {
    const char* what;
    bool close;
    const char* part;
  };
  for (Stop stop : {Stop{"destroyed while open", false, "new\r\n"},
                    Stop{"closed, not replaced", true, "new\r\nunflushed\r\n"}}) {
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
    EXPECT_EQ(contents("book.txt.part"), stop.part);
  }

  BookFile file;
  ASSERT_EQ(file.open("book", dir_), std::nullopt);
  EXPECT_EQ(contents("book.txt.part"), "");  // the leftover went: a new file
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
  const FileError not_writable{FileError::not_writable};
  EXPECT_EQ(file.replace_book(), not_writable);  // never opened
  ASSERT_EQ(file.open("book", dir_), std::nullopt);
  ASSERT_EQ(file.write("text\n"), std::nullopt);
  EXPECT_EQ(file.replace_book(), FileError{FileError::not_closed});  // still open
  ASSERT_EQ(file.close(), std::nullopt);
  // Something else took the book's name while the run went on.
  fs::create_directory(dir_ / "book.txt");
  { std::ofstream(dir_ / "book.txt" / "inside") << "x"; }
  EXPECT_EQ(file.replace_book(), (FileError{FileError::system, EISDIR}));
  EXPECT_EQ(contents("book.txt.part"), "text\r\n");
  EXPECT_TRUE(fs::is_directory(dir_ / "book.txt"));
}

TEST_F(BookFileTest, OpeningAgainClosesTheFirstFileUnfinished) {
  BookFile file;
  ASSERT_EQ(file.open("one", dir_), std::nullopt);
  ASSERT_EQ(file.write("1\n"), std::nullopt);
  ASSERT_EQ(file.flush(), std::nullopt);
  ASSERT_EQ(file.write("a chapter never ended\n"), std::nullopt);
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

  // A longer title loses whole characters from its end, and the book is saved.
  std::string chinese;
  for (std::size_t i = 0; i < limit; ++i) chinese += "书";
  const std::string kept = chinese.substr(0, (limit - 4) / 3 * 3);
  ASSERT_EQ(file.open(chinese, dir_), std::nullopt);
  EXPECT_EQ(file.name(), kept + ".txt");
  EXPECT_LE(file.part_name().size(), limit);
  ASSERT_EQ(file.write("cut\n"), std::nullopt);
  ASSERT_EQ(file.close(), std::nullopt);
  ASSERT_EQ(file.replace_book(), std::nullopt);
  EXPECT_EQ(contents(kept + ".txt"), "cut\r\n");
}

TEST_F(BookFileTest, OpenFailureSaysWhichFileAndWhy) {
  { std::ofstream(dir_ / "plain_file") << "x"; }
  fs::create_directory(dir_ / "taken.txt");
  fs::create_directory(dir_ / "parted.txt.part");
  struct Case {
    const char* what;
    fs::path dir;
    const char* title;
    OpenFailure failure;
  };
  const Case cases[] = {
      {"missing directory",
       dir_ / "missing",
       "book",
       {OpenFailure::part_failed, {FileError::system, ENOENT}}},
      {"directory is a file",
       dir_ / "plain_file",
       "book",
       {OpenFailure::book_refused, {FileError::system, ENOTDIR}}},
      {"name is a directory", dir_, "taken", {OpenFailure::book_refused, {FileError::folder}}},
      {"the partial file's name is a directory",
       dir_,
       "parted",
       {OpenFailure::part_failed, {FileError::folder}}},
  };
  for (const Case& c : cases) {
    BookFile file;
    EXPECT_EQ(file.open(c.title, c.dir), c.failure) << c.what;
    EXPECT_FALSE(takes_text(file)) << c.what;
    EXPECT_EQ(file.name(), std::string(c.title) + ".txt") << c.what;
    EXPECT_EQ(file.write("x"), FileError{FileError::not_writable}) << c.what;
  }
  // The folders stay as they were.
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.txt"));
  EXPECT_TRUE(fs::is_directory(dir_ / "parted.txt.part"));
  EXPECT_TRUE(fs::is_empty(dir_ / "parted.txt.part"));
}

// What `checks` found wrong (empty: nothing), run where permissions bind: in
// this process, or as root in a child that drops root's privileges for those
// of the user nobody, the folder made that user's first. No value when root
// cannot drop them, with why in `why`.
std::optional<std::string> where_permissions_bind(const fs::path& dir,
                                                  const std::function<std::string()>& checks,
                                                  std::string& why) {
  if (geteuid() != 0) return checks();
  constexpr uid_t NOBODY = 65534;
  if (::chown(dir.c_str(), NOBODY, NOBODY) != 0) {
    why = std::string("chown: ") + std::strerror(errno);
    return std::nullopt;
  }
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string found;
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
      found = std::string("\x01") + std::strerror(errno);
    } else {
      try {
        found = checks();
      } catch (const std::exception& e) {
        found = e.what();
      }
    }
    const ssize_t written = ::write(report[1], found.data(), found.size());
    ::_exit(written == static_cast<ssize_t>(found.size()) ? 0 : 1);
  }
  ::close(report[1]);
  std::string found;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) found.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (found.starts_with('\x01')) {
    why = "setuid: " + found.substr(1);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += " (the child did not end well)";
  return found;
}

TEST_F(BookFileTest, OpenFailsInAReadOnlyDirectoryOrOnAReadOnlyBook) {
  std::string why;
  const auto found = where_permissions_bind(
      dir_,
      [&] {
        std::string wrong;
        auto expect = [&](bool holds, const char* what) {
          if (!holds) wrong += std::string(what) + "; ";
        };
        // Else the refusals below could come from a folder this user cannot reach.
        expect(std::ofstream(dir_ / "mine").good() && fs::remove(dir_ / "mine"),
               "the folder is this user's");
        { std::ofstream(dir_ / "locked.txt") << "old"; }
        fs::permissions(dir_ / "locked.txt", fs::perms::owner_read);
        BookFile file;
        const OpenFailure denied{OpenFailure::book_refused, {FileError::system, EACCES}};
        // A renaming would replace it, but writing it never could: it stays.
        expect(file.open("locked", dir_) == denied, "the read-only book refused");
        expect(!exists("locked.txt.part"), "no partial file beside the read-only book");
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        expect(file.open("book", dir_) ==
                   OpenFailure{OpenFailure::part_failed, {FileError::system, EACCES}},
               "no partial file in the read-only folder");
        expect(!takes_text(file), "nothing open");
        fs::permissions(dir_, fs::perms::owner_all);
        return wrong;
      },
      why);
  if (!found) GTEST_SKIP() << "permissions do not bind root, which cannot drop them here: " << why;
  EXPECT_EQ(*found, "");
}

// Whatever was planted at the partial file's name: only the name is taken
// back, nothing is written through it, and the book is a file of its own.
TEST_F(BookFileTest, NothingAtThePartialFileNameIsWrittenThrough) {
  const fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  const std::string precious = "someone else's file\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path& part)> plant;
  };
  const Case cases[] = {
      {"symbolic link to a file",
       [&](const fs::path& part) { fs::create_symlink(outside / "precious", part); }},
      {"symbolic link to nothing",
       [&](const fs::path& part) { fs::create_symlink(outside / "made_up", part); }},
      {"hard link",
       [&](const fs::path& part) { fs::create_hard_link(outside / "precious", part); }},
      {"link to a device", [&](const fs::path& part) { fs::create_symlink("/dev/null", part); }},
      {"link to a folder", [&](const fs::path& part) { fs::create_symlink(outside, part); }},
      {"FIFO", [&](const fs::path& part) { ASSERT_EQ(mkfifo(part.c_str(), 0666), 0); }},
      {"unreadable file",
       [&](const fs::path& part) {
         std::ofstream(part) << "left";
         fs::permissions(part, fs::perms::none);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(outside / "precious", std::ios::binary) << precious; }
    fs::remove(dir_ / "book.txt");
    c.plant(dir_ / "book.txt.part");
    EXPECT_EQ(written({"chapter\n"}), "chapter\r\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "book.txt")));
    EXPECT_EQ(fs::hard_link_count(dir_ / "book.txt"), 1u);
    EXPECT_EQ(contents("outside/precious"), precious);
    EXPECT_EQ(fs::hard_link_count(outside / "precious"), 1u);
    EXPECT_FALSE(fs::exists(outside / "made_up"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1);
  }
}

// The book's own name may be a link: the link is replaced, its target stays.
TEST_F(BookFileTest, ReplacementTakesTheLinkNotItsTarget) {
  { std::ofstream(dir_ / "target", std::ios::binary) << "target"; }
  fs::create_symlink(dir_ / "target", dir_ / "book.txt");
  EXPECT_EQ(written({"book\n"}), "book\r\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "book.txt")));
  EXPECT_EQ(contents("target"), "target");
}

// A run holds its partial file to the end: a second one for the same book in
// the same folder is turned away and changes nothing; once the first has let
// go, even without finishing, the next one goes ahead.
TEST_F(BookFileTest, OneRunPerBookAndFolder) {
  { std::ofstream(dir_ / "book.txt", std::ios::binary) << "old"; }
  const OpenFailure busy{OpenFailure::part_busy, {}};
  auto first = std::make_unique<BookFile>();
  ASSERT_EQ(first->open("book", dir_), std::nullopt);
  ASSERT_EQ(first->write("first\n"), std::nullopt);
  ASSERT_EQ(first->flush(), std::nullopt);
  for (int i = 0; i < 2; ++i) {
    BookFile second;
    EXPECT_EQ(second.open("book", dir_), busy);
    EXPECT_FALSE(takes_text(second));
  }
  BookFile other_book;
  EXPECT_EQ(other_book.open("another", dir_), std::nullopt);
  ASSERT_EQ(first->write("more\n"), std::nullopt);
  ASSERT_EQ(first->close(), std::nullopt);
  EXPECT_EQ(contents("book.txt.part"), "first\r\nmore\r\n");
  // Still held between the close and the replacement.
  BookFile between;
  EXPECT_EQ(between.open("book", dir_), busy);
  EXPECT_EQ(contents("book.txt"), "old");
  first.reset();  // let go unfinished, as a killed run does
  EXPECT_EQ(contents("book.txt.part"), "first\r\nmore\r\n");
  EXPECT_EQ(written({"next\n"}), "next\r\n");
}

// Runs of the same book starting together: every open either gets a file of
// its own or is turned away, and every book left is one run's text, whole.
TEST_F(BookFileTest, RunsStartingTogetherNeverShareAFile) {
  std::atomic<int> opened = 0, busy = 0, other = 0;
  auto runner = [&](char mark) {
    const std::string text(3000, mark);
    for (int i = 0; i < 150; ++i) {
      BookFile file;
      std::optional<OpenFailure> failure = file.open("book", dir_);
      if (failure) {
        (failure->kind == OpenFailure::part_busy ? busy : other)++;
        continue;
      }
      opened++;
      EXPECT_EQ(file.write(text), std::nullopt);
      EXPECT_EQ(file.flush(), std::nullopt);
      EXPECT_EQ(file.write(text), std::nullopt);
      EXPECT_EQ(file.close(), std::nullopt);
      EXPECT_EQ(file.replace_book(), std::nullopt);
    }
  };
  std::vector<std::thread> threads;
  for (char mark : {'a', 'b', 'c'}) threads.emplace_back(runner, mark);
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(opened, 0);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(opened + busy, 450);
  const std::string book = contents("book.txt");
  ASSERT_EQ(book.size(), 6000u);
  EXPECT_EQ(book, std::string(6000, book[0]));
  EXPECT_EQ(names_in_dir(), std::vector<std::string>{"book.txt"});
}

// A file size limit makes the system refuse writes past a point, as a full
// disk does (with EFBIG where a disk gives ENOSPC).
class FailedWriteTest : public BookFileTest {
 protected:
  void SetUp() override {
    BookFileTest::SetUp();
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
    BookFileTest::TearDown();
  }
  void limit_file_size(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(FailedWriteTest, EveryStepReportsItAndThePartialFileKeepsWholeChapters) {
  struct Case {
    const char* what;
    std::function<std::optional<FileError>(BookFile&)> step;
  };
  const Case cases[] = {
      {"the close after a small write",
       [](BookFile& f) {
         EXPECT_EQ(f.write("small, still held\n"), std::nullopt);
         return f.close();
       }},
      {"the flush at the end of a chapter",
       [](BookFile& f) {
         EXPECT_EQ(f.write("small, still held\n"), std::nullopt);
         return f.flush();
       }},
      {"a large write", [](BookFile& f) { return f.write(std::string(1 << 20, 'x')); }},
  };
  const std::string kept = "chapter one\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BookFile file;
    ASSERT_EQ(file.open("full", dir_), std::nullopt);
    ASSERT_EQ(file.write("chapter one\n"), std::nullopt);
    ASSERT_EQ(file.flush(), std::nullopt);
    limit_file_size(kept.size() + 5);  // the next chapter gets 5 bytes in
    EXPECT_EQ(c.step(file), (FileError{FileError::system, EFBIG}));
    EXPECT_FALSE(takes_text(file));
    EXPECT_EQ(file.kept_size(), kept.size());
    EXPECT_EQ(contents("full.txt.part"), kept);
    // Nothing more goes in, and nothing replaces the book.
    EXPECT_EQ(file.write("x"), FileError{FileError::not_writable});
    EXPECT_EQ(file.close(), std::nullopt);
    EXPECT_EQ(file.replace_book(), FileError{FileError::not_writable});
    EXPECT_FALSE(exists("full.txt"));
    setrlimit(RLIMIT_FSIZE, &saved_);
  }
}

}  // namespace
}  // namespace quenlow

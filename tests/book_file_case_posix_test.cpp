// Books whose titles differ only in case, in a folder on a file system that
// ignores case: FAT through FUSE, as a memory stick may be mounted. There
// each spelling of a name may come with an inode, and a lock, of its own.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "book/book_file.h"
#include "test_util.h"

namespace quenlow {
namespace {

namespace fs = std::filesystem;

constexpr long FUSE_MAGIC = 0x65735546;

class CaseBlindFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 ||
        access("/usr/bin/fusefat", X_OK) != 0 || access("/sbin/mkfs.vfat", X_OK) != 0) {
      GTEST_SKIP()
          << "needs root, /dev/fuse, fusefat and mkfs.vfat (scripts/test.sh installs them)";
    }
    const fs::path image = base_ / "fat.img";
    dir_ = base_ / "mnt";
    fs::create_directory(dir_);
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, 4 << 20);
    ASSERT_EQ(shell("/sbin/mkfs.vfat " + image.string() + " >/dev/null"), 0);
    if (shell("/usr/bin/fusefat -o rw+ " + image.string() + " " + dir_.string() +
              " >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "this machine does not allow a FUSE mount";
    }
    struct statfs info {};
    ASSERT_EQ(statfs(dir_.c_str(), &info), 0);
    mounted_ = info.f_type == FUSE_MAGIC;
    ASSERT_TRUE(mounted_);
  }
  void TearDown() override {
    if (mounted_) shell("/usr/bin/fusermount -u " + dir_.string());
  }
  static int shell(const std::string& command) { return std::system(command.c_str()); }
  std::string contents(const std::string& name) const { return read_file(dir_ / name); }

  TempFolder folder_{"quenlow_fat_"};
  fs::path base_ = folder_.path();
  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(CaseBlindFolderTest, SecondBookDifferingOnlyInCaseIsTurnedAway) {
  BookFile first;
  ASSERT_EQ(first.open("Book Ab", dir_), std::nullopt);
  ASSERT_EQ(first.write("first\n"), std::nullopt);
  ASSERT_EQ(first.flush(), std::nullopt);
  for (const char* title : {"BOOK AB", "book ab", "Book Ab"}) {
    SCOPED_TRACE(title);
    BookFile second;
    EXPECT_EQ(second.open(title, dir_), (OpenFailure{OpenFailure::part_busy, {}}));
  }
  EXPECT_EQ(contents(first.part_name()), "first\r\n");
  ASSERT_EQ(first.write("more\n"), std::nullopt);
  ASSERT_EQ(first.close(), std::nullopt);
  ASSERT_EQ(first.replace_book(), std::nullopt);
  EXPECT_EQ(contents("Book Ab.txt"), "first\r\nmore\r\n");

  // Once it has let go, the other spelling goes ahead.
  BookFile next;
  ASSERT_EQ(next.open("BOOK AB", dir_), std::nullopt);
  ASSERT_EQ(next.write("next\n"), std::nullopt);
  ASSERT_EQ(next.close(), std::nullopt);
  ASSERT_EQ(next.replace_book(), std::nullopt);
  EXPECT_EQ(contents("book ab.txt"), "next\r\n");
}

}  // namespace
}  // namespace quenlow

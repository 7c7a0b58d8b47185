// The hold on the partial file where the file system's locks are not the
// local kind: flock() made of fcntl() locks (as NFS clients do), or no locks
// at all (ENOLCK). This binary's own flock() stands in for the system's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "book/book_file.h"
#include "test_util.h"

namespace {

enum class Locks { local, fcntl_made, none };
Locks g_locks = Locks::local;

}  // namespace

// Found before the C library's by every caller in this program.
extern "C" int flock(int fd, int operation) {
  switch (g_locks) {
    case Locks::local:
      return static_cast<int>(::syscall(SYS_flock, fd, operation));
    case Locks::none:
      errno = ENOLCK;
      return -1;
    case Locks::fcntl_made:
      break;
  }
  // As the NFS client does: a whole-file record lock, which for an exclusive
  // one needs the file open for writing (EBADF otherwise).
  struct flock record {};
  record.l_type = (operation & LOCK_UN) ? F_UNLCK : (operation & LOCK_EX) ? F_WRLCK : F_RDLCK;
  record.l_whence = SEEK_SET;
  if (::fcntl(fd, (operation & LOCK_NB) ? F_SETLK : F_SETLKW, &record) == 0) return 0;
  if (errno == EACCES || errno == EAGAIN) errno = EWOULDBLOCK;
  return -1;
}

namespace quenlow {
namespace {

namespace fs = std::filesystem;

class BookFileLockTest : public testing::Test {
 protected:
  void TearDown() override { g_locks = Locks::local; }
  std::string contents(const std::string& name) const { return read_file(dir_ / name); }

  TempFolder folder_{"quenlow_lock_"};
  fs::path dir_ = folder_.path();
};

// A run that was killed left its partial file: the next run takes it over,
// whatever locks the file system has, and saves the book.
TEST_F(BookFileLockTest, LeftoverPartialFileIsTakenOverWhateverTheLocks) {
  for (Locks locks : {Locks::local, Locks::fcntl_made, Locks::none}) {
    SCOPED_TRACE(static_cast<int>(locks));
    g_locks = locks;
    { std::ofstream(dir_ / "book.txt", std::ios::binary) << "old"; }
    { std::ofstream(dir_ / "book.txt.part", std::ios::binary) << "left by a killed run"; }
    BookFile file;
    ASSERT_EQ(file.open("book", dir_), std::nullopt);
    EXPECT_EQ(contents("book.txt.part"), "");
    ASSERT_EQ(file.write("new\n"), std::nullopt);
    ASSERT_EQ(file.close(), std::nullopt);
    ASSERT_EQ(file.replace_book(), std::nullopt);
    EXPECT_EQ(contents("book.txt"), "new\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "book.txt.part"));
  }
}

// Record locks belong to a process, so the live run is another one here.
TEST_F(BookFileLockTest, FcntlMadeLockOfALiveRunTurnsTheNextAway) {
  g_locks = Locks::fcntl_made;
  { std::ofstream(dir_ / "book.txt.part", std::ios::binary) << "the live run's"; }
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open((dir_ / "book.txt.part").c_str(), O_RDWR);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char wait;
    (void)!read(done[0], &wait, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  BookFile second;
  EXPECT_EQ(second.open("book", dir_), (OpenFailure{OpenFailure::part_busy, {}}));
  EXPECT_EQ(contents("book.txt.part"), "the live run's");
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  // Once that run has ended, its file is taken over.
  BookFile third;
  EXPECT_EQ(third.open("book", dir_), std::nullopt);
  EXPECT_EQ(contents("book.txt.part"), "");
}

}  // namespace
}  // namespace quenlow

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "book/book_file_name.h"
#include "book/native_file.h"
#include "book/native_file_steps.h"

namespace quenlow {
namespace {

FileError from_errno(int error) { return {FileError::system, error}; }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the descriptor is still the file at the path, as the only name of a
// regular file: anything else means someone changed the name meanwhile.
bool still_at(int fd, const char* path) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::lstat(path, &named) != 0) return false;
  return same_file(held, named) && S_ISREG(held.st_mode) && held.st_nlink == 1;
}

// Where the file system has no locks to give (ENOLCK, or none for this kind
// of file): the run goes on without one rather than not at all.
bool no_locks_here(int error) { return error == ENOLCK || error == EOPNOTSUPP; }

}  // namespace

// Removes what is at the name. A regular file is the partial file of an earlier
// run unless a run still holds it: it is locked first, so a run that is alive
// keeps its file and one that ended (even killed) has let go.
Cleared clear_name(const std::filesystem::path& name, SystemError& error) {
  const char* path = name.c_str();
  struct stat st {};
  if (::lstat(path, &st) != 0) {
    error = errno;
    return errno == ENOENT ? Cleared::yes : Cleared::failed;
  }
  if (S_ISDIR(st.st_mode)) return Cleared::folder;
  if (S_ISREG(st.st_mode)) {
    // For writing where we may: where flock() is made of fcntl() locks (NFS),
    // an exclusive lock needs a file open for writing. Without truncation and
    // non-blocking, opening changes nothing, even if the name became a pipe in
    // the meantime.
    int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
      fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // A file that cannot be locked (no locks here, or read-only on NFS) is
      // taken for one left over: nothing could tell a live run's file from it.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != EBADF && !no_locks_here(errno)) {
        error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Cleared::busy : Cleared::failed;
      }
      struct stat now {};
      const bool unchanged = ::lstat(path, &now) == 0 && same_file(now, st);
      if (unchanged && ::unlink(path) != 0 && errno != ENOENT) {
        error = errno;
        ::close(fd);
        return Cleared::failed;
      }
      ::close(fd);
      return unchanged ? Cleared::yes : Cleared::retry;
    }
    if (errno == ENOENT || errno == ELOOP) return Cleared::retry;
    // Not even readable by us, so no run of ours: removed like a link.
  }
  // A link of either kind, a device, a pipe or a socket: only the name goes.
  if (::unlink(path) != 0 && errno != ENOENT) {
    error = errno;
    return Cleared::failed;
  }
  return Cleared::yes;
}

NameRules native_name_rules() { return NameRules::posix; }

NewFile create_held(const std::filesystem::path& path, bool) {
  const char* name = path.c_str();
  const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return {errno == EEXIST ? Created::taken : Created::failed, NO_FILE, errno};
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || no_locks_here(errno);
  if (locked && still_at(fd, name)) return {Created::held, fd, 0};
  ::close(fd);
  return {Created::taken, NO_FILE, 0};
}

std::optional<FileError> write_all(FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(static_cast<int>(file), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    if (written == 0) return FileError{FileError::wrote_nothing};
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<FileError> cut_file(FileHandle file, std::uint64_t size) {
  const int fd = static_cast<int>(file);
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return from_errno(errno);
  if (::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return from_errno(errno);
  return std::nullopt;
}

std::optional<FileError> sync_file(FileHandle file) {
  if (::fsync(static_cast<int>(file)) != 0) return from_errno(errno);
  return std::nullopt;
}

std::optional<FileError> replace_with(FileHandle file, const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
  // The name must still be ours: renaming whatever took it would put that in
  // the book's place.
  if (!still_at(static_cast<int>(file), from.c_str())) return FileError{FileError::part_gone};
  // rename() takes the names themselves: a link at the book's name is replaced,
  // never followed.
  if (std::rename(from.c_str(), to.c_str()) != 0) return from_errno(errno);
  // The rename itself lives in the folder: sync it too. Once the rename is done
  // the book is whole either way, so a folder that cannot be synced (some file
  // systems refuse) is no reason to report a failure.
  std::filesystem::path dir = to.parent_path();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return std::nullopt;
}

void close_file(FileHandle file) {
  if (file != NO_FILE) ::close(static_cast<int>(file));
}

bool remove_held(FileHandle file, const std::filesystem::path& path) {
  return still_at(static_cast<int>(file), path.c_str()) && ::unlink(path.c_str()) == 0;
}

std::size_t max_name_length(const std::filesystem::path& dir) {
  errno = 0;
  long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : DEFAULT_MAX_NAME_LENGTH;
}

BookCheck check_book(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {false, std::nullopt};
    return {false, from_errno(errno)};
  }
  if (S_ISLNK(st.st_mode)) return {true, std::nullopt};
  if (S_ISDIR(st.st_mode)) return {true, FileError{FileError::folder}};
  if (::access(path.c_str(), W_OK) != 0) return {true, from_errno(errno)};
  return {true, std::nullopt};
}

}  // namespace quenlow

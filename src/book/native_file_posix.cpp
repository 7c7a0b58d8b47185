#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "book/book_file_name.h"
#include "book/native_file.h"

namespace quenlow {

NameRules native_name_rules() { return NameRules::posix; }

// The native name is already the UTF-8 byte string.
std::FILE* open_for_writing(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wb");
}

std::size_t max_name_length(const std::filesystem::path& dir) {
  errno = 0;
  long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : DEFAULT_MAX_NAME_LENGTH;
}

int replacement_refused(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::access(path.c_str(), W_OK) != 0) return errno;
  return 0;
}

std::optional<std::string> sync_to_disk(std::FILE* file) {
  // EINVAL: a special file (a pipe, a device) that has nothing to sync.
  if (::fsync(::fileno(file)) != 0 && errno != EINVAL) return std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> replace_file(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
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

}  // namespace quenlow

#include "book/book_file.h"

#include <cerrno>
#include <cstring>

#include "book/book_file_name.h"
#include "book/native_file.h"

namespace quenlow {
namespace {

std::string system_reason(int error) { return std::strerror(error); }

// Built from the UTF-8 bytes as such, so no locale or code page gets a say.
std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

BookFile::~BookFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::optional<std::string> BookFile::open(std::string_view txtTitle,
                                          const std::filesystem::path& dir) {
  if (file_ != nullptr) {
    if (auto reason = close()) return reason;
  }
  dir_ = dir;
  name_ = book_file_name(txtTitle);
  part_name_ = part_file_name(name_, native_name_rules(), max_name_length(dir));
  if (int refused = replacement_refused(dir / path_from_utf8(name_))) return system_reason(refused);
  // A partial file left by an interrupted run is ours: it is emptied and reused.
  errno = 0;
  file_ = open_for_writing(dir / path_from_utf8(part_name_));
  if (file_ == nullptr) return system_reason(errno != 0 ? errno : EIO);
  return std::nullopt;
}

std::optional<std::string> BookFile::write(std::string_view text) {
  if (file_ == nullptr) return system_reason(EBADF);
  // The text with each LF widened, converted a bounded piece at a time: the
  // reused buffer never keeps the size of the largest text ever written.
  constexpr size_t PIECE = 64 * 1024;
  auto write_buffer = [&]() -> std::optional<std::string> {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      return system_reason(errno != 0 ? errno : EIO);
    }
    buffer_.clear();
    return std::nullopt;
  };
  buffer_.clear();
  buffer_.reserve(PIECE + 2);
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, PIECE - buffer_.size());
    const size_t lf = piece.find('\n');
    if (lf == std::string_view::npos) {
      buffer_.append(piece);
      text.remove_prefix(piece.size());
    } else {
      buffer_.append(piece.data(), lf);
      buffer_.append("\r\n", 2);
      text.remove_prefix(lf + 1);
    }
    if (buffer_.size() >= PIECE) {
      if (auto reason = write_buffer()) return reason;
    }
  }
  return buffer_.empty() ? std::nullopt : write_buffer();
}

std::optional<std::string> BookFile::flush() {
  if (file_ == nullptr) return system_reason(EBADF);
  errno = 0;
  if (std::fflush(file_) != 0) return system_reason(errno != 0 ? errno : EIO);
  return std::nullopt;
}

std::optional<std::string> BookFile::close() {
  if (file_ == nullptr) return std::nullopt;
  // The final flush is where a full disk shows; the file is closed whatever happens.
  // The text must be on the disk before it replaces the book, or a power cut
  // after the replacement could leave an empty book.
  errno = 0;
  int flushed = std::fflush(file_);
  int flush_error = errno;
  std::optional<std::string> unsynced;
  if (flushed == 0) unsynced = sync_to_disk(file_);
  errno = 0;
  int closed = std::fclose(file_);
  int close_error = errno;
  file_ = nullptr;
  if (flushed != 0) return system_reason(flush_error != 0 ? flush_error : EIO);
  if (unsynced) return unsynced;
  if (closed != 0) return system_reason(close_error != 0 ? close_error : EIO);
  return std::nullopt;
}

std::optional<std::string> BookFile::replace_book() {
  if (file_ != nullptr) return system_reason(EBUSY);
  if (part_name_.empty()) return system_reason(EBADF);
  return replace_file(dir_ / path_from_utf8(part_name_), dir_ / path_from_utf8(name_));
}

}  // namespace quenlow

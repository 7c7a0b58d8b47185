#include "book/book_file.h"

#include <cerrno>

#include "book/book_file_error.h"
#include "book/book_file_name.h"

namespace quenlow {
namespace {

// Written out at this size, so a large page never needs a buffer as large.
constexpr std::size_t WRITE_CHUNK = 64 * 1024;

// Built from the UTF-8 bytes as such, so no locale or code page gets a say.
std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

BookFile::~BookFile() { release(); }

void BookFile::release() {
  close_file(file_);
  file_ = NO_FILE;
  writable_ = false;
  finished_ = false;
  buffer_.clear();
}

std::optional<OpenFailure> BookFile::open(std::string_view txtTitle,
                                          const std::filesystem::path& dir) {
  release();
  dir_ = dir;
  written_ = kept_ = 0;
  const std::size_t max_length = max_name_length(dir);
  name_ = book_file_name(txtTitle, native_name_rules(), max_length);
  part_name_ = part_file_name(name_, native_name_rules(), max_length);
  BookCheck book = check_book(dir / path_from_utf8(name_));
  if (book.refused != 0)
    return OpenFailure{OpenFailure::book_refused, book_file_error(book.refused)};
  PartFile part = create_part_file(dir / path_from_utf8(part_name_));
  switch (part.status) {
    case PartOpen::opened:
      break;
    case PartOpen::busy:
      return OpenFailure{OpenFailure::part_busy, {}};
    case PartOpen::folder:
      return OpenFailure{OpenFailure::part_folder, book_file_error(EISDIR)};
    case PartOpen::failed:
      return OpenFailure{OpenFailure::part_failed, part.reason};
  }
  file_ = part.file;
  writable_ = true;
  return std::nullopt;
}

std::optional<std::string> BookFile::write_out() {
  if (buffer_.empty()) return std::nullopt;
  if (auto reason = write_all(file_, buffer_)) return failed(*reason);
  written_ += buffer_.size();
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> BookFile::failed(std::string reason) {
  buffer_.clear();
  writable_ = false;
  // A cut that fails too leaves a chapter unfinished at the end: nothing
  // better can be done, and the first reason is the one to show.
  if (!cut_file(file_, kept_)) written_ = kept_;
  return reason;
}

std::optional<std::string> BookFile::write(std::string_view text) {
  if (!writable_) return book_file_error(EBADF);
  // The text with each LF widened, a bounded piece at a time: the buffer never
  // holds more than a piece, whatever the size of the text.
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, WRITE_CHUNK - buffer_.size());
    const size_t lf = piece.find('\n');
    if (lf == std::string_view::npos) {
      buffer_.append(piece);
      text.remove_prefix(piece.size());
    } else {
      buffer_.append(text.data(), lf);
      buffer_.append("\r\n", 2);
      text.remove_prefix(lf + 1);
    }
    if (buffer_.size() >= WRITE_CHUNK) {
      if (auto reason = write_out()) return reason;
    }
  }
  return std::nullopt;
}

std::optional<std::string> BookFile::flush() {
  if (!writable_) return book_file_error(EBADF);
  if (auto reason = write_out()) return reason;
  kept_ = written_;
  return std::nullopt;
}

std::optional<std::string> BookFile::close() {
  if (!writable_) return std::nullopt;
  // The text must be on the disk before it replaces the book, or a power cut
  // after the replacement could leave an empty book.
  if (auto reason = write_out()) return reason;
  if (auto reason = sync_file(file_)) return failed(*reason);
  kept_ = written_;
  writable_ = false;
  finished_ = true;
  return std::nullopt;
}

std::optional<std::string> BookFile::replace_book() {
  if (writable_) return book_file_error(EBUSY);
  if (!finished_) return book_file_error(EBADF);
  auto reason =
      replace_with(file_, dir_ / path_from_utf8(part_name_), dir_ / path_from_utf8(name_));
  // Held until the rename is done, so that no other run can take the name between.
  if (!reason) release();
  return reason;
}

void BookFile::discard() {
  if (file_ != NO_FILE) remove_held(file_, dir_ / path_from_utf8(part_name_));
  release();
}

namespace {

// A file, or a link, at the name: a folder there is no book, nor our partial file.
bool file_at(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  return std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status);
}

}  // namespace

bool BookFile::book_present() const { return file_at(dir_ / path_from_utf8(name_)); }

bool BookFile::part_present() const { return file_at(dir_ / path_from_utf8(part_name_)); }

}  // namespace quenlow

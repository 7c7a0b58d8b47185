#include "book/book_file.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "book/book_file_name.h"
#include "text/text_rules.h"

namespace quenlow {
namespace {

// Written out at this size, so a large page never needs a buffer as large.
constexpr std::size_t WRITE_CHUNK = 64 * 1024;

// Built from the UTF-8 bytes as such, so no locale or code page gets a say.
std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Bytes the book does not keep as they come: LF (widened to CR LF), and
// those that may start a C0 (but TAB and CR), DEL or C1 control. A control in
// the book would drive the terminal of whoever shows it with cat or type; no
// novel holds one. A bidirectional control stays: it is text to an editor.
constexpr std::array<bool, 256> SPECIAL = [] {
  std::array<bool, 256> table = MAY_START_CONTROL;
  table['\t'] = table['\r'] = false;
  table[0xE2] = false;
  return table;
}();

// How many of the first `limit` bytes of text come before the first special
// one. The book's text passes through here whole, so sixteen bytes a step
// where the target has SSE2.
std::size_t plain_prefix(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i last_c0 = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i c1_lead = _mm_set1_epi8(static_cast<char>(0xC2));
  for (; limit - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i c0 =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, cr)),
                         _mm_cmpeq_epi8(_mm_min_epu8(block, last_c0), block));
    const __m128i hits =
        _mm_or_si128(c0, _mm_or_si128(_mm_cmpeq_epi8(block, del), _mm_cmpeq_epi8(block, c1_lead)));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (i < limit && !SPECIAL[static_cast<unsigned char>(text[i])]) ++i;
  return i;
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
  if (book.refused) return OpenFailure{OpenFailure::book_refused, *book.refused};
  PartFile part = create_part_file(dir / path_from_utf8(part_name_));
  switch (part.status) {
    case PartOpen::opened:
      break;
    case PartOpen::busy:
      return OpenFailure{OpenFailure::part_busy, {}};
    case PartOpen::folder:
      return OpenFailure{OpenFailure::part_failed, {FileError::folder}};
    case PartOpen::failed:
      return OpenFailure{OpenFailure::part_failed, {FileError::system, part.error}};
  }
  file_ = part.file;
  writable_ = true;
  return std::nullopt;
}

std::optional<FileError> BookFile::write_out() {
  if (buffer_.empty()) return std::nullopt;
  if (auto error = write_all(file_, buffer_)) return failed(*error);
  written_ += buffer_.size();
  buffer_.clear();
  return std::nullopt;
}

FileError BookFile::failed(FileError error) {
  buffer_.clear();
  writable_ = false;
  // A cut that fails too leaves a chapter unfinished at the end: nothing
  // better can be done, and the first error is the one to show.
  if (!cut_file(file_, kept_)) written_ = kept_;
  return error;
}

std::optional<FileError> BookFile::write(std::string_view text) {
  if (!writable_) return FileError{FileError::not_writable};
  // The text with each LF widened and each control replaced, a bounded piece
  // at a time: the buffer never holds more than a piece, whatever the size of
  // the text.
  while (!text.empty()) {
    const std::size_t room = std::min(WRITE_CHUNK - buffer_.size(), text.size());
    const std::size_t plain = plain_prefix(text, room);
    buffer_.append(text.data(), plain);
    text.remove_prefix(plain);
    if (plain < room) {
      // A line break, by far the most common stop, before any control is looked
      // for; a paragraph's gap ("\n\n", with CRs between where the page had
      // CR LF) is taken whole.
      if (text[0] == '\n') {
        std::size_t gap = 0;
        while (gap < text.size() && (text[gap] == '\n' || text[gap] == '\r') &&
               buffer_.size() < WRITE_CHUNK) {
          if (text[gap] == '\n') {
            buffer_.append("\r\n", 2);
          } else {
            buffer_.push_back('\r');
          }
          ++gap;
        }
        text.remove_prefix(gap);
      } else if (const std::size_t control = control_at(text, 0).length) {
        buffer_.append(REPLACEMENT);
        text.remove_prefix(control);
      } else {
        buffer_.push_back(text[0]);
        text.remove_prefix(1);
      }
    }
    if (buffer_.size() >= WRITE_CHUNK) {
      if (auto error = write_out()) return error;
    }
  }
  return std::nullopt;
}

std::optional<FileError> BookFile::flush() {
  if (!writable_) return FileError{FileError::not_writable};
  if (auto error = write_out()) return error;
  kept_ = written_;
  return std::nullopt;
}

std::optional<FileError> BookFile::close() {
  if (!writable_) return std::nullopt;
  // The text must be on the disk before it replaces the book, or a power cut
  // after the replacement could leave an empty book.
  if (auto error = write_out()) return error;
  if (auto error = sync_file(file_)) return failed(*error);
  kept_ = written_;
  writable_ = false;
  finished_ = true;
  return std::nullopt;
}

std::optional<FileError> BookFile::replace_book() {
  if (writable_) return FileError{FileError::not_closed};
  if (!finished_) return FileError{FileError::not_writable};
  auto error = replace_with(file_, dir_ / path_from_utf8(part_name_), dir_ / path_from_utf8(name_));
  // Held until the rename is done, so that no other run can take the name between.
  if (!error) release();
  return error;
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

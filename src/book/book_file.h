#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "book/file_error.h"
#include "book/native_file.h"

namespace quenlow {

// Why the book file could not be opened, and which of its files is to blame.
struct OpenFailure {
  enum Kind {
    book_refused,  // the book's name holds something that could never be replaced
    part_busy,     // another run is writing this book in this folder
    part_failed,   // the partial file could not be created (a folder has its name)
  };
  Kind kind;
  FileError error;  // for book_refused and part_failed
  bool operator==(const OpenFailure&) const = default;
};

// The book's text file: UTF-8 without BOM, every LF written as CR LF, every
// control but TAB and CR (C0, DEL, C1) written as U+FFFD.
//
// The text goes into a partial file next to the book (part_file_name), always
// a new one of this run's own, held so that no other run takes it meanwhile;
// an existing book is never opened for writing. Only replace_book(), after
// close(), puts the finished text in the book's place, in one step. A run
// that stops before then leaves the old book as it was and the partial file
// with every chapter flushed so far; a failed write cuts it back to that.
class BookFile {
 public:
  BookFile() = default;
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // Creates the partial file of dir/book_file_name(txtTitle), the name cut to
  // what the folder's file system takes. Fails, before
  // anything is written, when the book exists and could not be replaced (a
  // folder, a file we may not write), or when the partial file cannot be ours.
  std::optional<OpenFailure> open(std::string_view txtTitle,
                                  const std::filesystem::path& dir = ".");
  // Appends text with LF turned into CR LF and controls into U+FFFD.
  std::optional<FileError> write(std::string_view text);
  // Ends a chapter: what was written reaches the system, so it survives an
  // interruption, and a later failure cuts the partial file back to here.
  std::optional<FileError> flush();
  // Writes out what is held and takes it to the disk; no more writes.
  std::optional<FileError> close();
  // After a successful close(): the partial file takes the book's place. On
  // failure the partial file is kept.
  std::optional<FileError> replace_book();
  // After close(), instead of replace_book(): removes the partial file, for a
  // run that has nothing to put in the book's place.
  void discard();

  // Whether a file (or a link) is at the book's name, and at the partial
  // file's, now: a folder removed during the run takes both away.
  bool book_present() const;
  bool part_present() const;

  // Bytes of the partial file up to the last flush(): whole chapters.
  std::uint64_t kept_size() const { return kept_; }
  // The file names in UTF-8, as shown to the user.
  const std::string& name() const { return name_; }
  const std::string& part_name() const { return part_name_; }

 private:
  std::optional<FileError> write_out();
  // After a failure: back to the last flush, nothing more written.
  FileError failed(FileError error);
  void release();

  FileHandle file_ = NO_FILE;
  bool writable_ = false;
  bool finished_ = false;  // closed after every write succeeded
  std::uint64_t written_ = 0;
  std::uint64_t kept_ = 0;
  std::filesystem::path dir_;
  std::string name_;
  std::string part_name_;
  std::string buffer_;  // converted text not yet written, never more than a piece
};

}  // namespace quenlow

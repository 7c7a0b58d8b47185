#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// The book's text file: UTF-8 without BOM, every LF written as CR LF.
//
// The text goes into a partial file next to the book (part_file_name); an
// existing book is never opened for writing. Only replace_book(), after
// close(), puts the finished text in the book's place, in one step. A run
// that stops before then leaves the old book as it was and the partial file
// with every chapter flushed so far.
class BookFile {
 public:
  BookFile() = default;
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // Creates (or empties) the partial file of dir/book_file_name(txtTitle). Fails,
  // before anything is written, when the book exists and could not be replaced
  // (a folder, a file we may not write). On failure returns the system's
  // reason and leaves the file closed.
  std::optional<std::string> open(std::string_view txtTitle,
                                  const std::filesystem::path& dir = ".");
  // Appends text with LF turned into CR LF. Returns the system's reason on failure.
  std::optional<std::string> write(std::string_view text);
  // Pushes buffered text to the system, so a finished chapter survives an interruption.
  std::optional<std::string> flush();
  // Writes out what is held, takes it to the disk and closes the partial file.
  // Returns the system's reason on failure.
  std::optional<std::string> close();
  // After a successful close(): the partial file takes the book's place. Returns
  // the system's reason on failure; the partial file is then kept.
  std::optional<std::string> replace_book();

  bool is_open() const { return file_ != nullptr; }
  // The file names in UTF-8, as shown to the user.
  const std::string& name() const { return name_; }
  const std::string& part_name() const { return part_name_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path dir_;
  std::string name_;
  std::string part_name_;
  std::string buffer_;  // reused by write(), never larger than one piece
};

}  // namespace quenlow

#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// The book's text file: UTF-8 without BOM, every LF written as CR LF.
class BookFile {
 public:
  BookFile() = default;
  ~BookFile();
  BookFile(const BookFile&) = delete;
  BookFile& operator=(const BookFile&) = delete;

  // Creates (or empties) dir/book_file_name(txtTitle). On failure returns the
  // system's reason and leaves the file closed.
  std::optional<std::string> open(std::string_view txtTitle,
                                  const std::filesystem::path& dir = ".");
  // Appends text with LF turned into CR LF. Returns the system's reason on failure.
  std::optional<std::string> write(std::string_view text);
  // Pushes buffered text to the system, so a finished chapter survives an interruption.
  std::optional<std::string> flush();
  // Writes out what is held and closes. Returns the system's reason on failure.
  std::optional<std::string> close();

  bool is_open() const { return file_ != nullptr; }
  // The file name in UTF-8, as shown to the user.
  const std::string& name() const { return name_; }

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  std::string buffer_;  // reused by write()
};

}  // namespace quenlow

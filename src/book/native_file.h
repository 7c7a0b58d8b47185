#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "book/file_error.h"

namespace quenlow {

// An open file of the system: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NO_FILE = -1;

// What became of creating the partial file.
enum class PartOpen {
  opened,  // a new, empty regular file of this run's own, held until closed
  busy,    // another run holds the file at that name: nothing was changed
  folder,  // a folder has that name: nothing was changed
  failed,  // the system refused: see the error
};

struct PartFile {
  PartOpen status = PartOpen::failed;
  FileHandle file = NO_FILE;  // when opened
  SystemError error = 0;      // when failed
};

// Creates a new regular file at the path and holds it so that no other run
// can take the name while this one writes. Whatever else is at the name (an
// unfinished file of a run that ended, a link, a device, a pipe) is removed
// first, never written through, opened for writing or followed.
PartFile create_part_file(const std::filesystem::path& path);

// Writes all of the bytes; on failure part of them may be written.
std::optional<FileError> write_all(FileHandle file, std::string_view bytes);

// Cuts the file back to its first `size` bytes, its position with it.
std::optional<FileError> cut_file(FileHandle file, std::uint64_t size);

// Takes the file's content to the disk.
std::optional<FileError> sync_file(FileHandle file);

// Puts the held file created at `from` in the place of `to` in one step, without
// following a link at either name, and makes the change durable: a reader sees
// either the old file or the whole new one, even after a crash. On failure
// `from` is kept.
std::optional<FileError> replace_with(FileHandle file, const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// Lets go of the file, and of the hold on it.
void close_file(FileHandle file);

// Removes the held file created at `path`, if the name is still this file's.
bool remove_held(FileHandle file, const std::filesystem::path& path);

// The longest file name the folder's file system takes, in the units of
// native_name_rules().
std::size_t max_name_length(const std::filesystem::path& dir);

// What is at the book's name before the run starts.
struct BookCheck {
  bool exists = false;  // a book of an earlier run (or a link to one)
  // Why it could never be replaced, if so.
  std::optional<FileError> refused;
};
// A folder or a file we may not write stops the run before it starts. A
// link at the name is fine: the replacement takes the link's place.
BookCheck check_book(const std::filesystem::path& path);

}  // namespace quenlow

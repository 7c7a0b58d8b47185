#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quenlow {

// Opens the file for binary writing, creating or emptying it, by its full
// Unicode name. Null with errno set on failure.
std::FILE* open_for_writing(const std::filesystem::path& path);

// The longest file name the folder's file system takes, in the units of
// native_name_rules().
std::size_t max_name_length(const std::filesystem::path& dir);

// Zero when the file may later be replaced by another: it is missing, or an
// ordinary file we could write. Otherwise the errno that opening it for
// writing would give, so a run that could never finish stops before it starts.
int replacement_refused(const std::filesystem::path& path);

// Takes what the system holds of the open file to the disk, after fflush.
// The system's reason on failure.
std::optional<std::string> sync_to_disk(std::FILE* file);

// Puts the closed file `from` in the place of `to` in one step and makes the
// change durable: a reader sees either the old file or the whole new one,
// even after a crash. The system's reason on failure; `from` is then kept.
std::optional<std::string> replace_file(const std::filesystem::path& from,
                                        const std::filesystem::path& to);

}  // namespace quenlow

#pragma once

#include <cstdio>
#include <filesystem>

namespace quenlow {

// Opens the file for binary writing, creating or emptying it, by its full
// Unicode name. Null with errno set on failure.
std::FILE* open_for_writing(const std::filesystem::path& path);

}  // namespace quenlow

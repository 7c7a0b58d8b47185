#pragma once

#include <cstdint>
#include <string>

namespace quenlow {

// The reason shown for a failure of the book file that Windows gave as an
// error code: the same Chinese texts as book_file_error() gives on other
// systems for the common ones, else the system's own text (which is English
// on an English Windows).
std::string windows_file_error(std::uint32_t error);

}  // namespace quenlow

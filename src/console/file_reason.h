#pragma once

// The words for an error code the system gave about the book's files, one file
// per platform: errno values on POSIX, Windows's own codes on Windows.

#include <string>

#include "book/file_error.h"

namespace quenlow {

// A short Chinese reason for the common codes, else the system's own text
// (English on an English system), on one line.
std::string system_file_reason(SystemError code);

}  // namespace quenlow

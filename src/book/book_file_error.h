#pragma once

#include <string>

namespace quenlow {

// The reason shown for a failure of the book file that the system gave as an
// errno value: a short Chinese text for the common ones, else the system's own.
std::string book_file_error(int error);

}  // namespace quenlow

#pragma once

#include <string>
#include <string_view>

namespace quenlow {

enum class NameRules { posix, windows };

// The rules of the file system the program is built for.
NameRules native_name_rules();

// The book title with every character that cannot stand in a file name of the
// given rules replaced by "_", followed by ".txt".
std::string book_file_name(std::string_view txtTitle, NameRules rules = native_name_rules());

}  // namespace quenlow

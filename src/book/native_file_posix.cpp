#include "book/book_file_name.h"
#include "book/native_file.h"

namespace quenlow {

NameRules native_name_rules() { return NameRules::posix; }

// The native name is already the UTF-8 byte string.
std::FILE* open_for_writing(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "wb");
}

}  // namespace quenlow

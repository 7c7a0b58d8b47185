#include "book/book_file_name.h"
#include "book/native_file.h"

namespace quenlow {

NameRules native_name_rules() { return NameRules::windows; }

// A narrow name would pass through the ANSI code page and lose Chinese
// characters; the wide name reaches the file system as it is.
std::FILE* open_for_writing(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}

}  // namespace quenlow

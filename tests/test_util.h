#pragma once

// Helpers shared by the tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "book/book_file.h"

namespace quenlow {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the book file still takes text: opened, and not closed or failed
// since. Writing nothing changes nothing.
inline bool takes_text(BookFile& file) { return !file.write(""); }

inline std::string read_fixture(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(QUENLOW_FIXTURES) / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << name;
  return read_file(path);
}

// A file name given in UTF-8, as the program's names are.
inline std::filesystem::path utf8_path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A new, empty folder of the test's own in the temporary folder, removed with
// all it holds when the test ends (a test may have taken its write permission).
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "quenlow_test_") {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path candidate = base / (std::string(prefix) + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = std::move(candidate);
    }
    EXPECT_FALSE(path_.empty()) << "no temporary folder could be made in " << base;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The text with LF, CR and TAB made visible, for failure messages.
inline std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

}  // namespace quenlow

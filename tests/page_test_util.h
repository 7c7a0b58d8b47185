#pragma once

// Helpers shared by the tests of the page readers.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quenlow {

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUENLOW_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow {

// Turns bytes into valid UTF-8 as they arrive, so a page is decoded straight
// into its text with no whole copy of the raw bytes: each ill-formed sequence
// (maximal subpart) becomes U+FFFD, and a sequence cut between two pieces is
// completed from the next one.
class Utf8Decoder {
 public:
  // Appends the decoded text of the next bytes to out.
  void feed(std::string_view bytes, std::string& out);
  // The end of the bytes: a sequence still cut becomes U+FFFD.
  void finish(std::string& out);

 private:
  unsigned char held_[4] = {};
  std::size_t held_size_ = 0;
};

}  // namespace quenlow

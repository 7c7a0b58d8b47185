#pragma once

// How a line is taken out of the input, the same under every console: the
// platform's part is only how more input is read.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quenlow {

// Input read but not used yet: the line reader and the key wait share it.
struct PendingInput {
  std::string bytes;
  std::size_t used = 0;
  bool empty() const { return used == bytes.size(); }
  void clear() {
    bytes.clear();
    used = 0;
  }
};

// Appends more input to the bytes, told whether the line has no byte yet;
// false at the end of input (or on error).
using MoreInput = std::function<bool(std::string& bytes, bool at_line_start)>;

// The next line, without its line break (LF or CR LF); no value when the
// input has ended before it. A line longer than MAX_LINE_BYTES is read to its
// end but kept cut to that length.
std::optional<std::string> take_line(PendingInput& in, const MoreInput& more);

}  // namespace quenlow

#include "console/line_input.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"

namespace quenlow {

std::optional<std::string> take_line(PendingInput& in, const MoreInput& more) {
  std::string line;
  std::size_t length = 0;  // of the whole line, the bytes not kept included
  for (;;) {
    if (in.empty()) {
      in.clear();
      if (!more(in.bytes, length == 0)) break;
      continue;
    }
    const char* start = in.bytes.data() + in.used;
    const std::size_t available = in.bytes.size() - in.used;
    const void* lf = std::memchr(start, '\n', available);
    const std::size_t taken =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
    if (line.size() < MAX_LINE_BYTES) {
      line.append(start, std::min(taken, MAX_LINE_BYTES - line.size()));
    }
    length += taken;
    in.used += taken;
    if (lf) {
      ++in.used;
      // A line cut short has lost the byte before its LF.
      if (length <= MAX_LINE_BYTES && !line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  }
  // The input ended inside a line: that line is the answer.
  if (length == 0) return std::nullopt;
  return line;
}

}  // namespace quenlow

#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// The most of one input line that is kept. Far longer than any address the
// program takes (a host name has at most 253 bytes), so a line cut to this
// length can never pass for one.
inline constexpr size_t MAX_LINE_BYTES = 4096;

// All user interaction goes through these operations.
class Console {
 public:
  virtual ~Console() = default;

  // Writes the items joined by one space, then a line break. Controls that
  // could drive the terminal are shown as U+FFFD (page text passes through here).
  void print_line(std::initializer_list<std::string_view> items);

  // Writes the prompt, reads one line and returns it without its line break
  // (LF or CR LF). No value when the input has ended. A longer line than
  // MAX_LINE_BYTES is read to its end but comes back cut to that length, so
  // an endless line costs no more memory than a short one.
  virtual std::optional<std::string> read_line(std::string_view prompt) = 0;

  // The first call saves the title the terminal had where the terminal can
  // (the xterm title stack); it is put back when the console ends, and when a
  // signal ends the process.
  virtual void set_console_title(std::string_view text) = 0;

  // Returns after one key press (or at the end of input), showing nothing.
  virtual void wait_any_key() = 0;

 protected:
  // Writes UTF-8 text to standard output as it stands.
  virtual void write_out(std::string_view text) = 0;
};

// The console of the process: standard input, standard output and the terminal.
std::unique_ptr<Console> make_system_console();

}  // namespace quenlow

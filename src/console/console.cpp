#include "console/console.h"

#include "console/terminal_text.h"

namespace quenlow {

void Console::print_line(std::initializer_list<std::string_view> items) {
  std::string line;
  for (const std::string_view& item : items) {
    if (&item != items.begin()) line += ' ';
    line += item;
  }
  line += '\n';
  write_out(terminal_safe(line));
}

}  // namespace quenlow

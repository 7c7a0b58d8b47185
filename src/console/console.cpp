#include "console/console.h"

#include "console/terminal_text.h"

namespace quenlow {

void Console::print_line(std::initializer_list<std::string_view> items) {
  // One buffer of the whole line, so it goes out in one write; a chapter's
  // text is copied once here and once more only when it holds a control.
  size_t size = items.size();
  for (const std::string_view& item : items) size += item.size();
  std::string line;
  line.reserve(size);
  for (const std::string_view& item : items) {
    if (&item != items.begin()) line += ' ';
    line += item;
  }
  line += '\n';
  if (first_control(line) == line.size()) {
    write_out(line);
  } else {
    write_out(terminal_safe(line));
  }
}

}  // namespace quenlow

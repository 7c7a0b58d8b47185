#include "console/console.h"

#include "console/terminal_text.h"

namespace quenlow {

void Console::print_line(std::initializer_list<std::string_view> items) {
  // A chapter's text comes alone: written as it is, with no copy, unless it
  // holds a control.
  if (items.size() == 1 && first_control(*items.begin()) == items.begin()->size()) {
    write_out_line(*items.begin());
    return;
  }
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

void Console::write_out_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  write_out(line);
}

}  // namespace quenlow

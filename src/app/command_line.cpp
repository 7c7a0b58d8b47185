#include "app/command_line.h"

#include <string_view>

#include "console/lines.h"
#include "site/site_address.h"

namespace quenlow {

std::optional<std::string> command_line_answer(std::span<const char* const> arguments) {
  if (arguments.size() < 2 || arguments[1] == nullptr) return std::nullopt;
  const std::string_view first = arguments[1];
  // The host the program is built for: SITE_ROOT without its scheme.
  const std::string_view host = SITE_ROOT.substr(std::string_view("https://").size());
  if (first == "--version") return line::version(host);
  if (first == "--help" || first == "-h") return line::usage(SITE_ROOT, QUENLOW_PACKAGE);
  return std::nullopt;
}

}  // namespace quenlow

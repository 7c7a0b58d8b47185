#include "app/command_line.h"

#include <string_view>

#include "console/concat.h"
#include "console/messages.h"
#include "site/site_address.h"

namespace quenlow {

std::optional<std::string> command_line_answer(std::span<const char* const> arguments) {
  if (arguments.size() < 2 || arguments[1] == nullptr) return std::nullopt;
  const std::string_view first = arguments[1];
  if (first == "--version") return concat({msg::VERSION, QUENLOW_VERSION});
  if (first == "--help" || first == "-h") {
    return concat({msg::USAGE, "\n\n", msg::USAGE_LINK, SITE_ROOT, msg::USAGE_LINK_END, "\n",
                   msg::USAGE_SAVED, "\n\n  ", msg::USAGE_VERSION, "\n  ", msg::USAGE_HELP, "\n",
                   msg::USAGE_OTHERS});
  }
  return std::nullopt;
}

}  // namespace quenlow

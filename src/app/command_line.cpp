#include "app/command_line.h"

#include <string_view>

#include "console/lines.h"
#include "site/site_address.h"

namespace quenlow {
namespace {

// Where this build's guide and manual pages are, as CMake knows them: a
// package's installed ones (QUENLOW_PACKAGED), or those of the clone it was
// built from and of its build folder.
line::HelpFiles help_files() {
  line::HelpFiles files{QUENLOW_GUIDE, line::HelpFiles::none, QUENLOW_MANUAL_EN, QUENLOW_MANUAL_ZH};
  if (QUENLOW_HAS_MANUAL) {
    files.manual = QUENLOW_PACKAGED ? line::HelpFiles::installed : line::HelpFiles::built;
  }
  return files;
}

}  // namespace

std::optional<std::string> command_line_answer(std::span<const char* const> arguments) {
  if (arguments.size() < 2 || arguments[1] == nullptr) return std::nullopt;
  const std::string_view first = arguments[1];
  // The host the program is built for: SITE_ROOT without its scheme.
  const std::string_view host = SITE_ROOT.substr(std::string_view("https://").size());
  if (first == "--version") return line::version(host);
  if (first == "--help" || first == "-h") return line::usage(SITE_ROOT, help_files());
  return std::nullopt;
}

}  // namespace quenlow

#include "app/command_line.h"

#include <initializer_list>
#include <string_view>

#include "console/concat.h"
#include "console/messages.h"
#include "site/site_address.h"

namespace quenlow {
namespace {

// The host the program is built for: SITE_ROOT without its scheme.
std::string_view site_host() { return SITE_ROOT.substr(std::string_view("https://").size()); }

// The lines one under another; print_line ends the last.
std::string lines(std::initializer_list<std::string> all) {
  std::string out;
  for (const std::string& line : all) {
    if (&line != all.begin()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

std::optional<std::string> command_line_answer(std::span<const char* const> arguments) {
  if (arguments.size() < 2 || arguments[1] == nullptr) return std::nullopt;
  const std::string_view first = arguments[1];
  if (first == "--version") {
    return concat(
        {msg::VERSION, QUENLOW_VERSION, msg::VERSION_SITE, site_host(), msg::VERSION_SITE_END});
  }
  if (first == "--help" || first == "-h") {
    // Chinese first, for the readers the program is made for; then English.
    return lines({
        concat({msg::USAGE}),
        "",
        concat({msg::USAGE_LINK, SITE_ROOT, msg::USAGE_LINK_END}),
        concat({msg::USAGE_SAVED}),
        "",
        concat({"  ", msg::USAGE_VERSION}),
        concat({"  ", msg::USAGE_HELP}),
        concat({msg::USAGE_OTHERS}),
        "",
        concat({msg::USAGE_EXIT}),
        concat({msg::USAGE_EXIT_SIGNAL}),
        concat({msg::USAGE_PROXY_WINDOWS}),
        concat({msg::USAGE_PROXY_LINUX}),
        concat({msg::USAGE_GUIDE}),
        concat({msg::USAGE_GUIDE_DEB, QUENLOW_PACKAGE, msg::USAGE_GUIDE_DEB_END}),
        concat({msg::USAGE_MAN}),
        "",
        concat({msg::USAGE_EN}),
        "",
        concat({msg::USAGE_LINK_EN}),
        concat({msg::USAGE_FORM_EN, SITE_ROOT, msg::USAGE_FORM_EN_END}),
        concat({msg::USAGE_SAVED_EN}),
        "",
        concat({"  ", msg::USAGE_VERSION_EN}),
        concat({"  ", msg::USAGE_HELP_EN}),
        concat({msg::USAGE_OTHERS_EN}),
        "",
        concat({msg::USAGE_EXIT_EN}),
        concat({msg::USAGE_EXIT_SIGNAL_EN}),
        concat({msg::USAGE_PROXY_WINDOWS_EN}),
        concat({msg::USAGE_PROXY_LINUX_EN}),
        concat({msg::USAGE_GUIDE_EN}),
        concat({msg::USAGE_GUIDE_DEB_EN, QUENLOW_PACKAGE, msg::USAGE_GUIDE_DEB_END_EN}),
        concat({msg::USAGE_MAN_EN}),
    });
  }
  return std::nullopt;
}

}  // namespace quenlow

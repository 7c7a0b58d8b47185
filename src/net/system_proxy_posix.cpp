#include <cstdlib>
#include <optional>
#include <string>

#include "net/proxy_rules.h"
#include "net/system_proxy.h"

namespace quenlow {
namespace {

// The lower-case name first, as curl reads them.
std::optional<std::string> variable(const char* lower_name, const char* upper_name) {
  for (const char* name : {lower_name, upper_name}) {
    if (const char* value = std::getenv(name)) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

ProxyRoute system_proxy(std::string_view) {
  return route_from_variables({variable("https_proxy", "HTTPS_PROXY"),
                               variable("all_proxy", "ALL_PROXY"),
                               variable("no_proxy", "NO_PROXY")});
}

}  // namespace quenlow

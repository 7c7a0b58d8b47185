#include <cstdlib>
#include <optional>
#include <string>

#include "net/system_proxy.h"

namespace quenlow {

std::optional<ProxyRoute> system_proxy(std::string_view) { return std::nullopt; }

std::string environment_proxy() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace quenlow

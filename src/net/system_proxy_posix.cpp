#include <cstdlib>
#include <optional>
#include <string>

#include "net/system_proxy.h"

namespace quenlow {

std::optional<ProxyRoute> system_proxy(std::string_view) { return std::nullopt; }

// The environment names one proxy for every site; curl applies no_proxy itself.
bool system_proxy_per_site() { return false; }

std::string environment_proxy() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace quenlow

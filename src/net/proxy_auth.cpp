#include "net/proxy_auth.h"

#include "text/ascii_text.h"

namespace quenlow {

// curl reads an address without a scheme as an HTTP proxy's.
bool is_http_proxy(std::string_view proxy) {
  if (proxy.empty()) return false;
  const std::size_t scheme_end = proxy.find("://");
  if (scheme_end == std::string_view::npos) return true;
  const std::string_view scheme = proxy.substr(0, scheme_end);
  return equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https");
}

}  // namespace quenlow

#include "net/proxy_auth.h"

namespace quenlow {

// An empty user name and password tell curl's SSPI to log on to an NTLM or
// Negotiate proxy as the user signed in to Windows. A user name in the proxy's
// address replaces them, so a proxy set up with its own password gets that.
bool set_proxy_auth(CURL* handle, std::string_view proxy) {
  const bool http = is_http_proxy(proxy);
  const auto schemes = static_cast<long>(http ? CURLAUTH_ANY : CURLAUTH_BASIC);
  return curl_easy_setopt(handle, CURLOPT_PROXYAUTH, schemes) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, http ? ":" : nullptr) == CURLE_OK;
}

}  // namespace quenlow

#include "net/proxy_auth.h"

namespace quenlow {

// No logon of the system's to offer: a proxy that wants a password takes the
// one in its address.
bool set_proxy_auth(CURL* handle, std::string_view proxy) {
  const auto schemes = static_cast<long>(is_http_proxy(proxy) ? CURLAUTH_ANY : CURLAUTH_BASIC);
  return curl_easy_setopt(handle, CURLOPT_PROXYAUTH, schemes) == CURLE_OK;
}

}  // namespace quenlow

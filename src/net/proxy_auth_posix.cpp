#include "net/proxy_auth.h"

namespace quenlow {

// No logon of the system's to offer: a proxy that wants a password takes the
// one in its address.
bool set_proxy_auth(CURL* handle) {
  return curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY)) == CURLE_OK;
}

}  // namespace quenlow

#pragma once

#include <curl/curl.h>

#include <string_view>

namespace quenlow {

// Whether the proxy address (as curl takes it; empty: none) names an HTTP
// proxy, the only kind that answers 407.
bool is_http_proxy(std::string_view proxy);

// For an HTTP proxy, lets curl answer its 407 with any scheme it asks for
// (Basic, Digest, NTLM, Negotiate), with the user name and password of the
// proxy's address. One file per platform: on Windows, an address without a
// user name logs on as the user signed in to Windows (SSPI), as browsers do.
// Any other proxy (SOCKS takes the address's user and password as they are)
// or none: curl's defaults, under which curl keeps reusing its connections.
// False when curl refused an option.
bool set_proxy_auth(CURL* handle, std::string_view proxy);

}  // namespace quenlow

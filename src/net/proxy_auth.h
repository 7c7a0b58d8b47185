#pragma once

#include <curl/curl.h>

namespace quenlow {

// Lets curl answer a proxy's 407 with any scheme it asks for (Basic, Digest,
// NTLM, Negotiate), with the user name and password of the proxy's address.
// One file per platform: on Windows, a proxy address without a user name
// logs on as the user signed in to Windows (SSPI), as browsers do.
// False when curl refused an option.
bool set_proxy_auth(CURL* handle);

}  // namespace quenlow

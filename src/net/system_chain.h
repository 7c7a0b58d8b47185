#pragma once

#include <curl/curl.h>

namespace quenlow {

// For a session that trusts the system's roots: where the TLS library does not
// check the chain against them itself before the request goes out, makes the
// handle do so (one file per platform). False when curl refused an option.
bool check_chain_with_the_system(CURL* handle);

// The result of the handle's transfer that just ended, a chain that check
// refused reported as curl reports a certificate it refused itself. A
// transfer another callback aborted keeps its result.
CURLcode with_chain_refusal(CURL* handle, CURLcode result);

}  // namespace quenlow

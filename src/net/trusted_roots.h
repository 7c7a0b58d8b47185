#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace quenlow {

// Makes the handle verify every server (the site, and a proxy spoken to over
// TLS) against exactly the PEM roots given or, when none are given, against the
// system's own: Windows's certificate store through Schannel, or the CA bundle
// and folder the system's libcurl was configured with, read when it connects.
// False when curl refused an option.
bool set_trusted_roots(CURL* handle, const std::optional<std::string>& pem);

}  // namespace quenlow

#pragma once

// The proxy the reader's own system sets, read afresh at each call: on Linux
// the variables curl and wget honour, on Windows the current user's settings
// (Internet Options, a script or auto-detect, resolved by WinHTTP). Settings
// that cannot be read or resolved mean a direct connection.

#include <string_view>

#include "net/proxy_rules.h"

namespace quenlow {

// The route for the https address url.
ProxyRoute system_proxy(std::string_view url);

}  // namespace quenlow

#pragma once

// The proxy the reader's own system sets, read afresh at each call. On Windows
// the current user's settings (Internet Options, a script or auto-detect,
// resolved by WinHTTP), which curl cannot read; settings that cannot be read or
// resolved mean a direct connection. Elsewhere curl reads the environment
// (https_proxy, all_proxy, no_proxy and their upper-case forms) itself.

#include <optional>
#include <string>
#include <string_view>

#include "net/proxy_rules.h"

namespace quenlow {

// The route for the https address url; none: leave curl to the environment.
std::optional<ProxyRoute> system_proxy(std::string_view url);

// Whether the route may differ from one site to another (Windows resolves it
// for each); where it cannot, it is chosen once for the run.
bool system_proxy_per_site();

// The proxy the environment names for https addresses (https_proxy, else
// all_proxy; empty when none). Only to word a failure's reason and to offer an
// HTTP proxy every logon: whether curl uses it is curl's call.
std::string environment_proxy();

}  // namespace quenlow

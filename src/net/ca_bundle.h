#pragma once

#include <optional>
#include <string_view>

namespace quenlow {

// The PEM root certificates built into the program with CA_BUNDLE, then the
// only ones it trusts; none when it was built to trust the system's roots.
std::optional<std::string_view> ca_bundle_pem();

}  // namespace quenlow

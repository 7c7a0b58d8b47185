#pragma once

#include <string_view>

namespace quenlow {

// The PEM root certificates built into the program, the only ones it trusts.
std::string_view ca_bundle_pem();

}  // namespace quenlow

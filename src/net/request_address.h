#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// The address as it goes on the wire: every byte that cannot stand in a URL
// (space, control, non-ASCII) percent-encoded; everything else unchanged.
std::string request_address(std::string_view address);

}  // namespace quenlow

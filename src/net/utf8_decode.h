#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// The bytes as valid UTF-8: each ill-formed sequence (maximal subpart) becomes U+FFFD.
std::string decode_utf8(std::string_view bytes);

}  // namespace quenlow

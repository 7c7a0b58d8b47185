#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// UTF-8 text as it may be shown on a terminal: every C0 control other than
// LF, CR and TAB, DEL, and every C1 control become U+FFFD.
std::string terminal_safe(std::string_view text);

}  // namespace quenlow

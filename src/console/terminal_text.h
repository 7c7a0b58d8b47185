#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow {

// Where the first control that could drive a terminal starts in UTF-8 text
// (a C0 control other than LF and TAB, DEL, a C1 control, or a CR that is not
// part of a CR LF: alone it would write over the line), or that would show
// the text as something else (a bidirectional control), or text.size() when
// there is none.
size_t first_control(std::string_view text);

// UTF-8 text as it may be shown on a terminal: every such control becomes U+FFFD.
std::string terminal_safe(std::string_view text);

}  // namespace quenlow

#include "console/terminal_text.h"

namespace quenlow {

std::string terminal_safe(std::string_view text) { return std::string(text); }

}  // namespace quenlow

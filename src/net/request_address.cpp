#include "net/request_address.h"

namespace quenlow {

// Stand-in so the library links; the real encoder lands from its own branch.
std::string request_address(std::string_view address) { return std::string(address); }

}  // namespace quenlow

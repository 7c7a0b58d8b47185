// Built without CA_BUNDLE: no roots of the program's own, the system's count.
#include "net/ca_bundle.h"

namespace quenlow {

std::optional<std::string_view> ca_bundle_pem() { return std::nullopt; }

}  // namespace quenlow

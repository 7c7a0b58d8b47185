#include "net/request_address.h"

namespace quenlow {}  // namespace quenlow

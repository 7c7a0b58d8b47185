#include "site/site_address.h"

namespace quenlow {}  // namespace quenlow

#include "site/index_parser.h"

namespace quenlow {}  // namespace quenlow

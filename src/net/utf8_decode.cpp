#include "net/utf8_decode.h"

namespace quenlow {}  // namespace quenlow

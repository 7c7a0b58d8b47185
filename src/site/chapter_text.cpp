#include "site/chapter_text.h"

namespace quenlow {}  // namespace quenlow

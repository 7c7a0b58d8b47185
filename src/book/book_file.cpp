#include "book/book_file.h"

namespace quenlow {}  // namespace quenlow

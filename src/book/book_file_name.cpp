#include "book/book_file_name.h"

namespace quenlow {}  // namespace quenlow

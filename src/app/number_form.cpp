#include "app/number_form.h"

namespace quenlow {}  // namespace quenlow

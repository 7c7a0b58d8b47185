#include "app/run.h"

namespace quenlow {

int run(RunContext&) { return 0; }

}  // namespace quenlow

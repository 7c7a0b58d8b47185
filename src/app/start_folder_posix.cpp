/*
 * A constant answer: neither the current folder nor the temporary one is looked up.
 */
#include "app/start_folder.h"

namespace quenlow {

bool started_in_temporary_folder() { return false; }

}  // namespace quenlow

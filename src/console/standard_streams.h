#pragma once

namespace quenlow {

// Gives every standard stream the process was started without (a closed
// descriptor, as after `>&-`, or no handle from a service) the null device.
// Call it first in main, before anything opens a file: whatever is opened next
// would otherwise take the stream's place, and the console's text would go into
// a network connection or the book, or fill a socket nobody reads until the
// run hangs. A stream that is open is left as it is.
void open_missing_standard_streams();

}  // namespace quenlow

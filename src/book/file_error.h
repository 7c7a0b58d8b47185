#pragma once

namespace quenlow {

// A code of the system's own, as it came: errno on POSIX, GetLastError() on
// Windows (every code a file call gives fits).
using SystemError = int;

// Why a step on the book's files failed. Worded only at the console's edge.
struct FileError {
  enum Cause {
    system,         // the system refused the step: `code` says why
    folder,         // a folder has the file's name
    wrote_nothing,  // the system took none of the bytes and gave no error
    not_writable,   // never opened, or an earlier step failed: nothing more goes in
    not_closed,     // the text is still being written: it cannot take the book's place yet
    part_gone,      // the partial file is no longer at its name: it cannot take the book's
  };
  Cause cause = system;
  SystemError code = 0;  // for system
  bool operator==(const FileError&) const = default;
};

}  // namespace quenlow

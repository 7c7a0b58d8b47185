#pragma once

// The two steps of creating the partial file, one file per platform. The loop
// that repeats them while another run races for the same name is written once,
// in native_file.cpp.

#include <filesystem>

#include "book/file_error.h"
#include "book/native_file.h"

namespace quenlow {

enum class Cleared {
  yes,     // nothing is at the name now
  busy,    // a live run holds the file there
  folder,  // a folder has the name
  retry,   // the name changed while we looked: start over
  failed,  // the system refused: see the error
};

// Removes what is at the name, never through a link, and never a file a live
// run holds.
Cleared clear_name(const std::filesystem::path& path, SystemError& error);

enum class Created {
  held,    // a new regular file of ours, held
  taken,   // someone took the name since it was cleared: start over
  failed,  // the system refused: see the error
};

struct NewFile {
  Created status = Created::failed;
  FileHandle file = NO_FILE;
  SystemError error = 0;
};

// Creates a new file at the cleared name and holds it. last: no attempt comes
// after this one, so a name the system is still deleting is not waited for.
NewFile create_held(const std::filesystem::path& path, bool last);

}  // namespace quenlow

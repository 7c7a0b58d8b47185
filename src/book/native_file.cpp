#include "book/native_file.h"

#include "book/native_file_steps.h"

namespace quenlow {

PartFile create_part_file(const std::filesystem::path& path) {
  // Another run may be doing the same at the same time: each step checks what
  // it found, and a change in between starts over. Only a run that holds the
  // file it created, still under the name, goes on.
  constexpr int ATTEMPTS = 16;
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    SystemError error = 0;
    switch (clear_name(path, error)) {
      case Cleared::yes:
        break;
      case Cleared::retry:
        continue;
      case Cleared::busy:
        return {PartOpen::busy, NO_FILE, {}};
      case Cleared::folder:
        return {PartOpen::folder, NO_FILE, {}};
      case Cleared::failed:
        return {PartOpen::failed, NO_FILE, error};
    }
    const NewFile made = create_held(path, attempt == ATTEMPTS);
    if (made.status == Created::held) return {PartOpen::opened, made.file, {}};
    if (made.status == Created::failed) return {PartOpen::failed, NO_FILE, made.error};
  }
  return {PartOpen::busy, NO_FILE, {}};
}

}  // namespace quenlow

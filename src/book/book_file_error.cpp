/*
 * Finds the message for an errno value in a small table, falling back on the C library's wording.
 */
#include "book/book_file_error.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/messages.h"

namespace quenlow {

std::string book_file_error(int error) {
  struct Reason {
    int error;
    std::string_view text;
  };
  // Some values are absent, or the same as another, on some systems.
  static const Reason reasons[] = {
      {ENOSPC, msg::REASON_NO_SPACE},
#ifdef EDQUOT
      {EDQUOT, msg::REASON_QUOTA},
#endif
      {EACCES, msg::REASON_PERMISSION},    {EPERM, msg::REASON_PERMISSION},
      {EROFS, msg::REASON_READ_ONLY},      {ENAMETOOLONG, msg::REASON_NAME_TOO_LONG},
      {EISDIR, msg::REASON_IS_FOLDER},     {ENOTDIR, msg::REASON_NOT_FOLDER},
      {ENOENT, msg::REASON_NOT_FOUND},     {EIO, msg::REASON_IO},
      {EMFILE, msg::REASON_TOO_MANY_OPEN}, {ENFILE, msg::REASON_TOO_MANY_OPEN},
      {EFBIG, msg::REASON_TOO_LARGE},      {EBUSY, msg::REASON_BUSY},
  };
  // The first match wins, so two names may share one value; a switch would not compile with
  // duplicate cases.
  for (const Reason& reason : reasons) {
    if (reason.error == error) return std::string(reason.text);
  }
  // Copied into the returned string at once, since strerror may reuse its buffer on a later call.
  return std::strerror(error);
}

}  // namespace quenlow

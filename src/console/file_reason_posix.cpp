/*
 * Turns an errno value into a short reason: the table is searched from the top, and a code without
 * a row gets the C library's own text.
 */
#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/file_reason.h"
#include "console/messages.h"

namespace quenlow {

std::string system_file_reason(SystemError code) {
  struct Reason {
    int error;
    std::string_view text;
  };
  // Some values are the same as another on some systems: the first one wins.
  static const Reason reasons[] = {
      {ENOSPC, msg::REASON_NO_SPACE},      {EDQUOT, msg::REASON_QUOTA},
      {EACCES, msg::REASON_PERMISSION},    {EPERM, msg::REASON_PERMISSION},
      {EROFS, msg::REASON_READ_ONLY},      {ENAMETOOLONG, msg::REASON_NAME_TOO_LONG},
      {EISDIR, msg::REASON_IS_FOLDER},     {ENOTDIR, msg::REASON_NOT_FOLDER},
      {ENOENT, msg::REASON_NOT_FOUND},     {EIO, msg::REASON_IO},
      {EMFILE, msg::REASON_TOO_MANY_OPEN}, {ENFILE, msg::REASON_TOO_MANY_OPEN},
      {EFBIG, msg::REASON_TOO_LARGE},      {EBUSY, msg::REASON_BUSY},
  };
  for (const Reason& reason : reasons) {
    if (reason.error == code) return std::string(reason.text);
  }
  // strerror may reuse its buffer on a later call; the return type copies the text into a string
  // of its own at once.
  return std::strerror(code);
}

}  // namespace quenlow

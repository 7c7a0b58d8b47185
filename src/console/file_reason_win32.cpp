/*
 * Turns a Windows error code into a short reason by searching a table. A code without a row goes
 * to system_message, which asks Windows for its text, trims it and converts it from UTF-16.
 */
#include <windows.h>

#include <string_view>

#include "console/file_reason.h"
#include "console/messages.h"
#include "text/wide_text_win32.h"

namespace quenlow {
namespace {

// Not in every SDK's headers.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;     // ERROR_DISK_QUOTA_EXCEEDED
constexpr DWORD DIRECTORY_NOT_SUPPORTED = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED

// The system's own text for an error code, without its trailing line break.
std::string system_message(DWORD error) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store a pointer here, hence the cast of this
  // variable's address. If the call fails it stays null and the length is 0.
  wchar_t* text = nullptr;
  // Some system texts hold inserts such as %1. No arguments are passed for them, so they must be
  // left as they are.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Copied before the buffer is freed; the empty literal stands in for a null pointer.
  std::wstring message(text != nullptr ? text : L"", length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  // A code Windows has no text for still yields something to show, such as "error 1234".
  if (message.empty()) return "error " + std::to_string(error);
  return narrow(message);
}

}  // namespace

std::string system_file_reason(SystemError code) {
  struct Reason {
    DWORD error;
    std::string_view text;
  };
  static const Reason reasons[] = {
      {ERROR_DISK_FULL, msg::REASON_NO_SPACE},
      {ERROR_HANDLE_DISK_FULL, msg::REASON_NO_SPACE},
      {DISK_QUOTA_EXCEEDED, msg::REASON_QUOTA},
      {ERROR_ACCESS_DENIED, msg::REASON_PERMISSION},
      {ERROR_WRITE_PROTECT, msg::REASON_READ_ONLY},
      {ERROR_FILE_NOT_FOUND, msg::REASON_NOT_FOUND},
      {ERROR_PATH_NOT_FOUND, msg::REASON_NOT_FOUND},
      {ERROR_FILENAME_EXCED_RANGE, msg::REASON_NAME_TOO_LONG},
      {ERROR_SHARING_VIOLATION, msg::REASON_BUSY},
      {ERROR_LOCK_VIOLATION, msg::REASON_BUSY},
      {DIRECTORY_NOT_SUPPORTED, msg::REASON_IS_FOLDER},
      {ERROR_DIRECTORY, msg::REASON_NOT_FOLDER},
      {ERROR_TOO_MANY_OPEN_FILES, msg::REASON_TOO_MANY_OPEN},
      {ERROR_FILE_TOO_LARGE, msg::REASON_TOO_LARGE},
      {ERROR_CRC, msg::REASON_IO},
      {ERROR_IO_DEVICE, msg::REASON_IO},
  };
  const auto error = static_cast<DWORD>(code);
  for (const Reason& reason : reasons) {
    if (reason.error == error) return std::string(reason.text);
  }
  return system_message(error);
}

}  // namespace quenlow

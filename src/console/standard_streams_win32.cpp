#include <windows.h>

#include <iterator>

#include "console/standard_streams.h"

namespace quenlow {
namespace {

// No handle at all, or a value that is no open handle in this process (a parent
// can pass one it did not let us inherit): handle values are reused, so the
// next file or socket opened could get that value and the console's text.
bool is_missing(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
  SetLastError(NO_ERROR);
  return GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE;
}

}  // namespace

void open_missing_standard_streams() {
  constexpr DWORD STREAMS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  // All are looked at before any is opened: the null device opened for one
  // could get the stale value another still holds.
  bool missing[std::size(STREAMS)];
  for (size_t i = 0; i < std::size(STREAMS); ++i) missing[i] = is_missing(GetStdHandle(STREAMS[i]));
  for (size_t i = 0; i < std::size(STREAMS); ++i) {
    if (!missing[i]) continue;
    const DWORD stream = STREAMS[i];
    const DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    HANDLE null_device = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(stream, null_device);
  }
}

}  // namespace quenlow

#include <windows.h>

#include <string>

#include "app/start_folder.h"

namespace quenlow {
namespace {

// The long form, upper-cased as the file system compares names: the
// temporary folder often comes in its 8.3 form (C:\Users\ADMINI~1\...) while
// the current folder does not, and either may differ from the other in case.
std::wstring comparable(std::wstring path) {
  const DWORD long_size = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (long_size > 0) {
    std::wstring long_path(long_size, L'\0');
    const DWORD written = GetLongPathNameW(path.c_str(), long_path.data(), long_size);
    if (written > 0 && written < long_size) {
      long_path.resize(written);
      path = std::move(long_path);
    }
  }
  if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

std::wstring current_folder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD written = GetCurrentDirectoryW(size, folder.data());
  if (written == 0 || written >= size) return {};
  folder.resize(written);
  return folder;
}

std::wstring temporary_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD written = GetTempPathW(MAX_PATH + 1, buffer);
  if (written == 0 || written > MAX_PATH) return {};
  return std::wstring(buffer, written);
}

}  // namespace

bool started_in_temporary_folder() {
  const std::wstring folder = current_folder();
  const std::wstring temp = temporary_folder();
  if (folder.empty() || temp.empty()) return false;
  return is_inside_folder(comparable(folder), comparable(temp));
}

}  // namespace quenlow

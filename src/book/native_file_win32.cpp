#include <io.h>
#include <windows.h>

#include <cerrno>

#include "book/book_file_name.h"
#include "book/native_file.h"
#include "console/wide_text_win32.h"

namespace quenlow {
namespace {

// The system's own text for an error code, without its trailing line break.
std::string system_message(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(error);
  return narrow(message);
}

}  // namespace

NameRules native_name_rules() { return NameRules::windows; }

// A narrow name would pass through the ANSI code page and lose Chinese
// characters; the wide name reaches the file system as it is.
std::FILE* open_for_writing(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}

// NTFS, FAT with long names and ReFS all stop at 255 UTF-16 units.
std::size_t max_name_length(const std::filesystem::path&) { return DEFAULT_MAX_NAME_LENGTH; }

// Opening a folder or a read-only file for writing gives EACCES here.
int replacement_refused(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return EACCES;
  return 0;
}

std::optional<std::string> sync_to_disk(std::FILE* file) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return system_message(ERROR_INVALID_HANDLE);
  // A console or a pipe (not a disk file) has nothing to flush to a disk.
  if (!FlushFileBuffers(handle)) {
    DWORD error = GetLastError();
    if (GetFileType(handle) == FILE_TYPE_DISK) return system_message(error);
  }
  return std::nullopt;
}

// WRITE_THROUGH returns only once the move is on the disk.
std::optional<std::string> replace_file(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return system_message(GetLastError());
  }
  return std::nullopt;
}

}  // namespace quenlow

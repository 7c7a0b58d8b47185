#include <windows.h>

#include <cstring>
#include <vector>

#include "book/book_file_name.h"
#include "book/native_file.h"
#include "book/native_file_steps.h"

namespace quenlow {
namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileError from_windows(DWORD error) { return {FileError::system, static_cast<SystemError>(error)}; }

bool sharing_refused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A new file of ours: regular, not a link of any kind, one name only.
bool is_own_new_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return (info.dwFileAttributes & not_plain) == 0 && info.nNumberOfLinks == 1 &&
         GetFileType(handle) == FILE_TYPE_DISK;
}

// The hold: a run shares its file with readers (and lets itself rename it),
// never with writers; opening it for writing as well as deleting, as
// clear_name() does, fails while a run is alive. Holding DELETE access would
// keep out readers that do not share it (most do not), so the rename takes a
// second handle of its own.
constexpr DWORD HELD_SHARE = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

// Removes what is at the name, through a handle that is the name itself (a
// link is opened as a link, never followed).
Cleared clear_name(const std::filesystem::path& path, SystemError& error) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    error = static_cast<SystemError>(code);
    if (code == ERROR_FILE_NOT_FOUND) return Cleared::yes;
    return sharing_refused(code) ? Cleared::busy : Cleared::failed;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Cleared::folder;
  }
  HANDLE handle =
      CreateFileW(path.c_str(), DELETE | FILE_WRITE_DATA, SHARE_ALL, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = static_cast<SystemError>(code);
    if (code == ERROR_FILE_NOT_FOUND) return Cleared::yes;
    return sharing_refused(code) ? Cleared::busy : Cleared::failed;
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const bool deleted =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  error = static_cast<SystemError>(GetLastError());
  CloseHandle(handle);
  return deleted ? Cleared::yes : Cleared::failed;
}

NameRules native_name_rules() { return NameRules::windows; }

NewFile create_held(const std::filesystem::path& path, bool last) {
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, HELD_SHARE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Taken since it was cleared, or still being deleted by the system.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {Created::taken};
    if (error == ERROR_ACCESS_DENIED && !last) {
      Sleep(10);
      return {Created::taken};
    }
    return {Created::failed, NO_FILE, static_cast<SystemError>(error)};
  }
  if (is_own_new_file(handle)) return {Created::held, reinterpret_cast<FileHandle>(handle)};
  CloseHandle(handle);
  return {Created::taken};
}

std::optional<FileError> write_all(FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle_of(file), bytes.data(), chunk, &written, nullptr)) {
      return from_windows(GetLastError());
    }
    if (written == 0) return FileError{FileError::wrote_nothing};
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

std::optional<FileError> cut_file(FileHandle file, std::uint64_t size) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(handle_of(file), position, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle_of(file))) {
    return from_windows(GetLastError());
  }
  return std::nullopt;
}

std::optional<FileError> sync_file(FileHandle file) {
  if (!FlushFileBuffers(handle_of(file))) return from_windows(GetLastError());
  return std::nullopt;
}

// Renamed through a handle of its own, checked to be our file, while the
// file stays held: no other run can take the name in between.
std::optional<FileError> replace_with(FileHandle file, const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
  HANDLE renamer = CreateFileW(from.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (renamer == INVALID_HANDLE_VALUE) return from_windows(GetLastError());
  if (!same_file(renamer, handle_of(file))) {
    CloseHandle(renamer);
    return FileError{FileError::part_gone};
  }
  const std::wstring target = to.wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) +
                                    (target.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  const bool renamed = SetFileInformationByHandle(renamer, FileRenameInfo, rename,
                                                  static_cast<DWORD>(buffer.size()));
  const DWORD error = GetLastError();
  CloseHandle(renamer);
  if (!renamed) return from_windows(error);
  // Once renamed the book is whole either way: a failed flush changes nothing.
  FlushFileBuffers(handle_of(file));
  return std::nullopt;
}

void close_file(FileHandle file) {
  if (file != NO_FILE) CloseHandle(handle_of(file));
}

// Deleted through a handle of its own, checked to be our file; the system
// removes it once the held handle is closed too.
bool remove_held(FileHandle file, const std::filesystem::path& path) {
  HANDLE remover = CreateFileW(path.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (remover == INVALID_HANDLE_VALUE) return false;
  bool removed = same_file(remover, handle_of(file));
  if (removed) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    removed =
        SetFileInformationByHandle(remover, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(remover);
  return removed;
}

// NTFS, FAT with long names and ReFS all stop at 255 UTF-16 units.
std::size_t max_name_length(const std::filesystem::path&) { return DEFAULT_MAX_NAME_LENGTH; }

BookCheck check_book(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {false, std::nullopt};
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {true, std::nullopt};
  // What CreateFileW for writing says of a folder or a read-only file.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    return {true, from_windows(ERROR_ACCESS_DENIED)};
  }
  return {true, std::nullopt};
}

}  // namespace quenlow

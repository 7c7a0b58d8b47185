/*
 * Checks system_file_reason with Windows error codes. Codes in the table must give their exact
 * Chinese reason; for the others only the form of the text is checked, because the wording of
 * system messages depends on the language of Windows.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "console/file_reason.h"

namespace quenlow {
namespace {

// Not in every SDK's headers.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;
constexpr DWORD DIRECTORY_NOT_SUPPORTED = 336;

TEST(FileReasonWin32, CommonCodesGiveTheChineseReasonsOthersTheSystems) {
  struct Case {
    DWORD error;
    const char* reason;
  };
  // Rows may share a reason, as the two disk-full codes do, so a failed check prints the code to
  // tell them apart.
  const Case cases[] = {
      {ERROR_DISK_FULL, "磁盘空间不足"},
      {ERROR_HANDLE_DISK_FULL, "磁盘空间不足"},
      {DISK_QUOTA_EXCEEDED, "超出磁盘配额"},
      {ERROR_ACCESS_DENIED, "没有权限"},
      {ERROR_WRITE_PROTECT, "文件系统是只读的"},
      {ERROR_FILE_NOT_FOUND, "找不到文件或文件夹"},
      {ERROR_PATH_NOT_FOUND, "找不到文件或文件夹"},
      {ERROR_FILENAME_EXCED_RANGE, "文件名太长"},
      {ERROR_SHARING_VIOLATION, "文件正被占用"},
      {ERROR_LOCK_VIOLATION, "文件正被占用"},
      {DIRECTORY_NOT_SUPPORTED, "这是一个文件夹"},
      {ERROR_DIRECTORY, "路径中有一项不是文件夹"},
      {ERROR_TOO_MANY_OPEN_FILES, "打开的文件太多"},
      {ERROR_FILE_TOO_LARGE, "文件太大"},
      {ERROR_CRC, "磁盘读写出错"},
      {ERROR_IO_DEVICE, "磁盘读写出错"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_file_reason(static_cast<SystemError>(c.error)), c.reason) << c.error;
  }
  // The rest in the system's words: one line, never empty, never a Chinese
  // text of ours for an error it does not mean.
  const DWORD others[] = {ERROR_INVALID_NAME, ERROR_NOT_READY, ERROR_INVALID_PARAMETER, 99999};
  for (DWORD error : others) {
    const std::string reason = system_file_reason(static_cast<SystemError>(error));
    EXPECT_FALSE(reason.empty()) << error;
    // Windows ends its message texts with a line break, so an untrimmed one fails here.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    // Catches a final line break that was turned into a space instead of removed.
    EXPECT_FALSE(reason.ends_with(" ")) << reason;
    for (const Case& c : cases) EXPECT_NE(reason, c.reason) << error;
  }
}

}  // namespace
}  // namespace quenlow

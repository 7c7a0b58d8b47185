/*
 * Checks that system_file_reason gives fixed Chinese reasons for common errno values and
 * strerror's own text for the others tried.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/file_reason.h"

namespace quenlow {
namespace {

TEST(FileReasonPosix, CommonReasonsAreChineseOthersAreTheSystems) {
  struct Case {
    int error;
    const char* reason;
  };
  // Two errors may share a reason: EACCES and EPERM both give 没有权限.
  const Case cases[] = {
      {ENOSPC, "磁盘空间不足"},
      {EDQUOT, "超出磁盘配额"},
      {EACCES, "没有权限"},
      {EPERM, "没有权限"},
      {EROFS, "文件系统是只读的"},
      {ENAMETOOLONG, "文件名太长"},
      {EISDIR, "这是一个文件夹"},
      {ENOTDIR, "路径中有一项不是文件夹"},
      {ENOENT, "找不到文件或文件夹"},
      {EIO, "磁盘读写出错"},
      {EMFILE, "打开的文件太多"},
      {ENFILE, "打开的文件太多"},
      {EFBIG, "文件太大"},
      {EBUSY, "文件正被占用"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_file_reason(c.error), c.reason) << std::strerror(c.error);
  }
  // The fallback must also hold for 0, which is no error, and for 9999, a number far outside the
  // usual errno range.
  for (int error : {EBADF, EINVAL, EXDEV, 0, 9999}) {
    // Copied first: strerror() may reuse its buffer on the next call.
    const std::string system = std::strerror(error);
    EXPECT_EQ(system_file_reason(error), system) << error;
  }
}

}  // namespace
}  // namespace quenlow

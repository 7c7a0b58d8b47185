/*
 * Checks started_in_temporary_folder() against the real file system by moving the process's
 * current folder through real directories. The current folder is shared by the whole process, so
 * it is saved first and set back at the end.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <string>

#include "app/start_folder.h"

namespace quenlow {
namespace {

std::wstring temp_path() {
  wchar_t buffer[MAX_PATH + 1];
  // The count leaves out the terminating null and is 0 on failure, which gives the empty string
  // the test asserts against.
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, n);
}

// Starts in each case's folder (made for it), the process's own put back after.
TEST(StartFolderWin32, TheTemporaryFolderAndWhatIsInsideItAreFoundInAnyCase) {
  wchar_t saved[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, saved), 0u);
  const std::wstring temp = temp_path();
  ASSERT_FALSE(temp.empty());
  const std::wstring inside = temp + L"quenlow_start_folder_test.zip";
  std::wstring inside_other_case = inside;
  // Swaps the case of each letter, so the path differs from the system's spelling yet names the
  // same folder.
  for (wchar_t& c : inside_other_case) c = std::iswupper(c) ? std::towlower(c) : std::towupper(c);
  // Next to the temporary folder, its name only starting like it.
  const std::wstring sibling = temp.substr(0, temp.size() - 1) + L"_quenlow_sibling";
  CreateDirectoryW(inside.c_str(), nullptr);
  CreateDirectoryW(sibling.c_str(), nullptr);

  struct Case {
    std::wstring folder;
    bool inside;
  };
  const Case cases[] = {
      {temp, true}, {inside, true}, {inside_other_case, true}, {sibling, false}, {saved, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "current folder " << c.folder);
    ASSERT_TRUE(SetCurrentDirectoryW(c.folder.c_str()));
    EXPECT_EQ(started_in_temporary_folder(), c.inside);
  }
  // Windows does not remove a folder that is a process's current one, so step out before the
  // removals.
  SetCurrentDirectoryW(saved);
  RemoveDirectoryW(inside.c_str());
  RemoveDirectoryW(sibling.c_str());
}

}  // namespace
}  // namespace quenlow

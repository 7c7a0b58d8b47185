#include "app/start_folder.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(StartFolder, InsideMeansOnAWholeComponent) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* parent;
    bool inside;
  };
  const Case cases[] = {
      {L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", true},
      {L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\TEMP1_Q.ZIP", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\",
       true},
      {L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\TEMP1_Q.ZIP\\", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP",
       true},
      {L"C:/USERS/A/APPDATA/LOCAL/TEMP/X", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", true},
      // A sibling whose name only starts like it, and the folders above it.
      {L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP2", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", false},
      {L"C:\\USERS\\A\\APPDATA\\LOCAL", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", false},
      {L"C:\\", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", false},
      {L"D:\\BOOKS", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", false},
      // Case is the caller's to fold.
      {L"C:\\users\\a\\appdata\\local\\temp\\x", L"C:\\USERS\\A\\APPDATA\\LOCAL\\TEMP\\", false},
      // A temporary folder at a drive's root.
      {L"C:\\X", L"C:\\", true},
      {L"D:\\X", L"C:\\", false},
      // Nothing to compare with.
      {L"C:\\X", L"", false},
      {L"C:\\X", L"\\\\", false},
      {L"", L"C:\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "folder " << c.folder << ", parent " << c.parent);
    EXPECT_EQ(is_inside_folder(c.folder, c.parent), c.inside);
  }
}

}  // namespace
}  // namespace quenlow

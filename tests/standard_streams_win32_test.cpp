#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "console/standard_streams.h"

namespace quenlow {
namespace {

constexpr DWORD STREAMS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// Puts the process's standard handles back after each case.
class StandardStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) saved_[i] = GetStdHandle(STREAMS[i]);
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      HANDLE now = GetStdHandle(STREAMS[i]);
      if (now != saved_[i] && now != pipe_read_ && now != pipe_write_) CloseHandle(now);
      SetStdHandle(STREAMS[i], saved_[i]);
    }
    if (pipe_read_) CloseHandle(pipe_read_);
    if (pipe_write_) CloseHandle(pipe_write_);
  }

  // A handle value that is no open handle any more, as a parent can hand over.
  static HANDLE closed_handle() {
    HANDLE h = nullptr;
    HANDLE process = GetCurrentProcess();
    DuplicateHandle(process, process, process, &h, 0, FALSE, DUPLICATE_SAME_ACCESS);
    CloseHandle(h);
    return h;
  }

  HANDLE saved_[3] = {};
  HANDLE pipe_read_ = nullptr;
  HANDLE pipe_write_ = nullptr;
};

TEST_F(StandardStreams, MissingOnesGetTheNullDeviceOpenOnesStay) {
  ASSERT_TRUE(CreatePipe(&pipe_read_, &pipe_write_, nullptr, 0));
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, closed_handle());
  SetStdHandle(STD_ERROR_HANDLE, pipe_write_);

  open_missing_standard_streams();

  // Input: the null device, at its end at once.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  EXPECT_EQ(GetFileType(in), static_cast<DWORD>(FILE_TYPE_CHAR));
  char byte;
  DWORD got = 1;
  EXPECT_TRUE(ReadFile(in, &byte, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // Output: the null device, which takes everything.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  EXPECT_EQ(GetFileType(out), static_cast<DWORD>(FILE_TYPE_CHAR));
  const std::string text = "screen text";
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  EXPECT_EQ(written, text.size());
  // Error: the pipe it had.
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), pipe_write_);
}

TEST_F(StandardStreams, InvalidHandleValueCountsAsMissing) {
  SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
  open_missing_standard_streams();
  EXPECT_EQ(GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)), static_cast<DWORD>(FILE_TYPE_CHAR));
}

}  // namespace
}  // namespace quenlow

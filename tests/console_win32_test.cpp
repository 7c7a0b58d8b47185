// The Windows console on pipes, as when input is piped in and output redirected.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace quenlow {
namespace {

// Points the process's standard input and output at pipes for one test.
class PipedStdio : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_in_ = GetStdHandle(STD_INPUT_HANDLE);
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(CreatePipe(&in_read_, &in_write_, nullptr, 1 << 16));
    ASSERT_TRUE(CreatePipe(&out_read_, &out_write_, nullptr, 1 << 16));
    SetStdHandle(STD_INPUT_HANDLE, in_read_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_write_);
  }
  void TearDown() override {
    SetStdHandle(STD_INPUT_HANDLE, saved_in_);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    for (HANDLE h : {in_read_, in_write_, out_read_, out_write_}) {
      if (h) CloseHandle(h);
    }
  }

  // Sends the bytes and, with end_input, closes the pipe so the input ends after them.
  void feed(const std::string& bytes, bool end_input = true) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(in_write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    if (end_input) {
      CloseHandle(in_write_);
      in_write_ = nullptr;
    }
  }

  // Everything written to standard output so far.
  std::string output() {
    CloseHandle(out_write_);
    out_write_ = nullptr;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(out_read_, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      bytes.append(buffer, got);
    }
    return bytes;
  }

  // What is still waiting in the input pipe, untouched by the console.
  std::string unread_input() {
    std::string bytes;
    char buffer[256];
    DWORD available = 0;
    while (PeekNamedPipe(in_read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD got = 0;
      if (!ReadFile(in_read_, buffer, sizeof(buffer), &got, nullptr)) break;
      bytes.append(buffer, got);
    }
    return bytes;
  }

  HANDLE saved_in_ = nullptr, saved_out_ = nullptr;
  HANDLE in_read_ = nullptr, in_write_ = nullptr, out_read_ = nullptr, out_write_ = nullptr;
};

// 'L' asks for a line, 'K' waits for a key; each 'L' has its expected answer.
struct Dialogue {
  std::string input;
  std::string steps;
  std::vector<std::optional<std::string>> lines;
};

// Longer than any line is kept: the rest up to the LF is read and dropped.
const std::string LONG_LINE(10000, 'x');
const std::string KEPT(MAX_LINE_BYTES, 'x');
// As long as is kept once its CR goes; the CR ends the first read, the LF
// begins the next.
const std::string LONGEST_WHOLE(MAX_LINE_BYTES - 1, 'w');

TEST_F(PipedStdio, LinesAndKeysShareTheInput) {
  const Dialogue cases[] = {
      {LONG_LINE + "\r\nnext\n", "LL", {KEPT, "next"}},
      {LONG_LINE + "\nkrest\n", "LKL", {KEPT, "rest"}},
      {LONGEST_WHOLE + "\r\n", "LL", {LONGEST_WHOLE, std::nullopt}},
      {KEPT + "\r\n", "L", {KEPT}},
      {LONG_LINE, "LL", {KEPT, std::nullopt}},
      {"URL\nk", "LKL", {"URL", std::nullopt}},
      {"URL\r\nkx\n", "LKL", {"URL", "x"}},
      {"  spaced \t\n", "L", {"  spaced \t"}},
      {"x\r\r\n", "L", {"x\r"}},
      {"a\rb\n", "L", {"a\rb"}},
      {"\n\n", "LLL", {"", "", std::nullopt}},
      {"last", "LL", {"last", std::nullopt}},
      {"last\r", "L", {"last\r"}},
      {"", "LKL", {std::nullopt, std::nullopt}},
      {"kURL\n", "KL", {"URL"}},
      {"\xE4\xB8\xAD\xE3\x80\x80\xE6\x96\x87\n", "L", {"\xE4\xB8\xAD\xE3\x80\x80\xE6\x96\x87"}},
      {"\n\xE4\xB8\xADz\n", "LKL", {"", "\xB8\xADz"}},
  };
  for (const Dialogue& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    TearDown();
    SetUp();
    feed(c.input);
    auto console = make_system_console();
    std::vector<std::optional<std::string>> lines;
    for (char step : c.steps) {
      if (step == 'L') {
        lines.push_back(console->read_line(""));
      } else {
        console->wait_any_key();
      }
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(PipedStdio, KeyTakesExactlyOneByteFromThePipe) {
  feed("kREST", false);
  auto console = make_system_console();
  console->wait_any_key();
  EXPECT_EQ(unread_input(), "REST");
}

TEST_F(PipedStdio, OutputIsUtf8AsItStands) {
  feed("book\n");
  auto console = make_system_console();
  console->set_console_title("Quenlow \xE6\xA0\x87\xE9\xA2\x98");
  console->print_line({"\xE8\xA7\xA3\xE6\x9E\x90", "\xE3\x80\x80\xE4\xB9\xA6"});
  EXPECT_EQ(console->read_line("prompt >> "), "book");
  console->print_line({"\nend"});
  // LF stays LF (no CR added), the prompt has no line break and the title goes
  // nowhere near the output.
  EXPECT_EQ(output(),
            "\xE8\xA7\xA3\xE6\x9E\x90 \xE3\x80\x80\xE4\xB9\xA6\n"
            "prompt >> "
            "\nend\n");
}

}  // namespace
}  // namespace quenlow

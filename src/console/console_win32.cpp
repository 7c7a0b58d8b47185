#include <windows.h>

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/line_input.h"
#include "text/wide_text_win32.h"

namespace quenlow {
namespace {

constexpr DWORD READ_CHUNK = 4096;
// WriteConsoleW has had limits on one call's size; chapters go out in pieces.
constexpr size_t WRITE_CHUNK = 8192;
constexpr wchar_t CTRL_Z = 0x1A;
constexpr size_t TITLE_MAX = 32768;

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Keys that only change the next key, which a key wait does not take as the key.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The console's title before our first, given back when the console ends and
// when Ctrl-C, Ctrl-Break or closing the window ends the process (the
// handler runs on a thread of its own; it is set before the handler is).
std::wstring g_title_found;

BOOL WINAPI give_title_back(DWORD) {
  SetConsoleTitleW(g_title_found.c_str());
  return FALSE;  // the process ends as it would have
}

class WinConsole : public Console {
 public:
  WinConsole()
      : in_handle_(GetStdHandle(STD_INPUT_HANDLE)),
        out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        in_console_(is_console(in_handle_)),
        out_console_(is_console(out_)) {}

  std::optional<std::string> read_line(std::string_view prompt) override {
    write_out(prompt);
    return take_line(in_, [this](std::string& bytes, bool at_line_start) {
      return read_more(bytes, at_line_start);
    });
  }

  ~WinConsole() override {
    if (!title_saved_) return;
    SetConsoleCtrlHandler(give_title_back, FALSE);
    SetConsoleTitleW(g_title_found.c_str());
  }
  WinConsole(const WinConsole&) = delete;
  WinConsole& operator=(const WinConsole&) = delete;

  void set_console_title(std::string_view text) override {
    if (!title_checked_) {
      title_checked_ = true;
      // A title is at most a few thousand characters; none at all without a console.
      std::wstring found(TITLE_MAX, L'\0');
      SetLastError(0);
      const DWORD n = GetConsoleTitleW(found.data(), static_cast<DWORD>(found.size()));
      if (n > 0 || GetLastError() == 0) {
        found.resize(std::min<size_t>(n, found.size() - 1));
        g_title_found = std::move(found);
        title_saved_ = SetConsoleCtrlHandler(give_title_back, TRUE);
      }
    }
    SetConsoleTitleW(widen(text).c_str());
  }

  void wait_any_key() override {
    if (in_console_) {
      // Keys typed before the prompt do not count, and neither does a rest of a line.
      FlushConsoleInputBuffer(in_handle_);
      in_.clear();
      read_console_key();
      // The rest of that key (its release, the second half of a pair) must not
      // answer the next prompt.
      FlushConsoleInputBuffer(in_handle_);
      return;
    }
    // Not a console: exactly one byte, the first one not yet taken by read_line.
    if (!in_.empty()) {
      ++in_.used;
      return;
    }
    char byte;
    DWORD got = 0;
    ReadFile(in_handle_, &byte, 1, &got, nullptr);
  }

 protected:
  void write_out(std::string_view text) override {
    if (out_console_) {
      const std::wstring wide = widen(text);
      for (size_t at = 0; at < wide.size();) {
        size_t n = std::min(WRITE_CHUNK, wide.size() - at);
        // Never split a surrogate pair between two calls.
        if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;
        DWORD written = 0;
        if (!WriteConsoleW(out_, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) ||
            written == 0) {
          return;
        }
        at += written;
      }
      return;
    }
    // A pipe or a file gets the UTF-8 bytes as they are, LF included.
    for (size_t at = 0; at < text.size();) {
      DWORD written = 0;
      const DWORD n = static_cast<DWORD>(std::min<size_t>(text.size() - at, 1u << 20));
      if (!WriteFile(out_, text.data() + at, n, &written, nullptr) || written == 0) return;
      at += written;
    }
  }

 private:
  // Appends more input to bytes; false at the end of input. Ctrl-Z typed on
  // the console ends the input only at the start of a line.
  bool read_more(std::string& bytes, bool at_line_start) {
    if (in_ended_) return false;
    if (in_console_) {
      wchar_t buffer[READ_CHUNK];
      DWORD got = 0;
      if (!ReadConsoleW(in_handle_, buffer, READ_CHUNK, &got, nullptr) || got == 0) {
        in_ended_ = true;
        return false;
      }
      std::wstring wide = std::move(pending_high_);
      wide.append(buffer, got);
      pending_high_.clear();
      // Ctrl-Z at the start of a line is how the console ends its input.
      if (at_line_start && wide[0] == CTRL_Z) {
        in_ended_ = true;
        return false;
      }
      if (IS_HIGH_SURROGATE(wide.back())) {
        pending_high_ = wide.back();
        wide.pop_back();
      }
      bytes += narrow(wide);
      return true;
    }
    char buffer[READ_CHUNK];
    DWORD got = 0;
    if (!ReadFile(in_handle_, buffer, READ_CHUNK, &got, nullptr) || got == 0) {
      in_ended_ = true;
      return false;
    }
    bytes.append(buffer, got);
    return true;
  }

  // One key press, as _getwch sees it: a modifier alone is no key. The end of
  // input (or a broken handle) ends the wait too.
  void read_console_key() {
    for (;;) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(in_handle_, &record, 1, &got) || got == 0) return;
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (key.bKeyDown && !is_modifier(key.wVirtualKeyCode)) return;
    }
  }

  HANDLE in_handle_;
  HANDLE out_;
  bool in_console_;
  bool out_console_;
  bool in_ended_ = false;
  bool title_checked_ = false;
  bool title_saved_ = false;
  // Input read but not yet used, in UTF-8.
  PendingInput in_;
  // A high surrogate at the end of one console read, waiting for its other half.
  std::wstring pending_high_;
};

}  // namespace

std::unique_ptr<Console> make_system_console() { return std::make_unique<WinConsole>(); }

}  // namespace quenlow

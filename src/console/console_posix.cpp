#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>

#include "console/console.h"

namespace quenlow {
namespace {

// Writes everything or gives up quietly: a reader that went away (EPIPE) or a
// closed stdout must not stop the download.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone left the descriptor non-blocking (it may be shared with a shell).
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return;
    }
  }
}

// Terminal settings to put back if a signal ends the process while a key is
// awaited; only read by the handler below.
termios g_saved_termios;

void restore_terminal_and_reraise(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  // SA_RESETHAND has put back the default action; the signal is blocked until
  // this handler returns, then ends the process as it would have.
  ::raise(sig);
}

// Signals that end the process while the terminal is in key mode.
constexpr int KEY_WAIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Puts the terminal into single-key mode for its lifetime and always back.
class KeyMode {
 public:
  explicit KeyMode(const termios& saved) : saved_(saved) {
    g_saved_termios = saved;
    struct sigaction sa {};
    sa.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < std::size(KEY_WAIT_SIGNALS); ++i) {
      ::sigaction(KEY_WAIT_SIGNALS[i], nullptr, &old_[i]);
      // A signal the caller chose to ignore (nohup, background job) stays ignored.
      if (old_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(KEY_WAIT_SIGNALS[i], &sa, nullptr);
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still works
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~KeyMode() {
    // Terminal first: a signal arriving in between still finds our handler.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    for (size_t i = 0; i < std::size(KEY_WAIT_SIGNALS); ++i) {
      ::sigaction(KEY_WAIT_SIGNALS[i], &old_[i], nullptr);
    }
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  termios saved_;
  struct sigaction old_[std::size(KEY_WAIT_SIGNALS)];
};

// How long the rest of one key's bytes (an escape sequence) may trail its first.
constexpr int KEY_TAIL_MS = 50;

class PosixConsole : public Console {
 public:
  PosixConsole() : out_is_terminal_(::isatty(STDOUT_FILENO) == 1) {
    // A closed reader of our output is handled as a failed write, not a death.
    ::signal(SIGPIPE, SIG_IGN);
  }

  std::optional<std::string> read_line(std::string_view prompt) override {
    write_all(STDOUT_FILENO, prompt);
    // Bytes after in_pos_ already known to hold no LF; relative, as fill() may compact.
    size_t scanned = 0;
    for (;;) {
      size_t lf = in_buf_.find('\n', in_pos_ + scanned);
      if (lf != std::string::npos) {
        size_t end = lf;
        if (end > in_pos_ && in_buf_[end - 1] == '\r') --end;
        std::string line = in_buf_.substr(in_pos_, end - in_pos_);
        in_pos_ = lf + 1;
        return line;
      }
      scanned = in_buf_.size() - in_pos_;
      if (!fill()) {
        if (scanned == 0) return std::nullopt;
        std::string line = in_buf_.substr(in_pos_);
        in_pos_ = in_buf_.size();
        return line;
      }
    }
  }

  void set_console_title(std::string_view text) override {
    // Piped output stays free of terminal sequences.
    if (!out_is_terminal_) return;
    std::string seq = "\x1b]0;";
    for (char c : text) {
      // A control inside would end the sequence early.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) seq += c;
    }
    seq += '\a';
    write_all(STDOUT_FILENO, seq);
  }

  void wait_any_key() override {
    termios saved;
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
      consume_one_byte();
      return;
    }
    // Keys typed before the prompt do not answer it.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    in_buf_.clear();
    in_pos_ = 0;
    KeyMode mode(saved);
    char key[64];
    if (read_some(key, 1) <= 0) return;
    // An arrow or function key sends several bytes; none may answer the next prompt.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, KEY_TAIL_MS) > 0 && (p.revents & POLLIN)) {
      if (read_some(key, sizeof key) <= 0) break;
    }
  }

 protected:
  void write_out(std::string_view text) override { write_all(STDOUT_FILENO, text); }

 private:
  static ssize_t read_some(char* into, size_t size) {
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, into, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Appends what standard input has to the buffer; false at its end (or on error).
  bool fill() {
    if (in_pos_ > 0 && in_pos_ >= in_buf_.size() / 2) {
      in_buf_.erase(0, in_pos_);
      in_pos_ = 0;
    }
    char chunk[65536];
    ssize_t n = read_some(chunk, sizeof chunk);
    if (n <= 0) return false;
    in_buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  void consume_one_byte() {
    if (in_pos_ < in_buf_.size()) {
      ++in_pos_;
      return;
    }
    // Straight from the descriptor, so nothing past the key is taken.
    char c;
    read_some(&c, 1);
  }

  const bool out_is_terminal_;
  std::string in_buf_;
  size_t in_pos_ = 0;
};

}  // namespace

std::unique_ptr<Console> make_system_console() { return std::make_unique<PosixConsole>(); }

}  // namespace quenlow

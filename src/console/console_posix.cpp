#include <poll.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>

#include "console/console.h"
#include "console/line_input.h"
#include "text/text_rules.h"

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

// Terminal settings for the signal handlers below: as found before the key
// wait, and key mode. Written only while those handlers are not installed.
termios g_saved_termios;
termios g_key_termios;
// Cleared before the key wait puts the terminal back, so that a stop arriving
// then does not bring key mode back after the wait.
volatile sig_atomic_t g_key_mode_wanted = 0;
// Set from before the key wait changes the terminal until it has put it back.
volatile sig_atomic_t g_terminal_changed = 0;
// Set while the terminal's title stack holds the title found at the start.
volatile sig_atomic_t g_title_saved = 0;

// What the stop handler puts back on the screen when continued: our title's
// sequence and the line shown above the key wait (its prompt), each with its
// length. Written only while that handler is not installed.
constexpr size_t MAX_SHOWN_AGAIN = 1024;
char g_title_sequence[MAX_SHOWN_AGAIN];
size_t g_title_sequence_length = 0;
char g_prompt_line[MAX_SHOWN_AGAIN];
size_t g_prompt_line_length = 0;

// xterm's title stack: push and pop both the window and the icon title.
// Terminals without it ignore these, and the title stays as they leave it.
constexpr std::string_view TITLE_PUSH = "\x1b[22;0t";
constexpr std::string_view TITLE_POP = "\x1b[23;0t";
// A string terminator first: the signal may have cut our own title sequence
// short, whose rest would otherwise swallow the pop.
constexpr std::string_view TITLE_POP_AFTER_SIGNAL = "\x1b\\\x1b[23;0t";

// A signal that ends the process leaves the terminal as it was found.
void put_back_and_reraise(int sig) {
  if (g_terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  if (g_title_saved) {
    ssize_t ignored =
        ::write(STDOUT_FILENO, TITLE_POP_AFTER_SIGNAL.data(), TITLE_POP_AFTER_SIGNAL.size());
    (void)ignored;
  }
  // SA_RESETHAND has put back the default action; the signal is blocked until
  // this handler returns, then ends the process as it would have.
  ::raise(sig);
}

void write_quietly(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// Ctrl-Z: the shell gets its terminal and its title back as they were, the
// process stops as it would have, and once continued (fg) our title and the
// prompt come back and the key wait goes on in key mode. Continued in the
// background, setting key mode stops it again (SIGTTOU) until it is brought
// to the foreground. Only async-signal-safe calls.
void stop_with_terminal_restored(int sig) {
  const int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  const bool title_saved = g_title_saved != 0;
  if (title_saved) write_quietly(TITLE_POP.data(), TITLE_POP.size());
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(sig, &stop, &ours);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, sig);
  sigset_t mask;
  ::sigprocmask(SIG_UNBLOCK, &only_this, &mask);
  ::raise(sig);  // stopped here until SIGCONT
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(sig, &ours, nullptr);
  if (g_key_mode_wanted) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_key_termios);
  if (title_saved) {
    write_quietly(TITLE_PUSH.data(), TITLE_PUSH.size());
    write_quietly(g_title_sequence, g_title_sequence_length);
  }
  if (g_key_mode_wanted) write_quietly(g_prompt_line, g_prompt_line_length);
  errno = saved_errno;
}

struct KeyWaitSignal {
  int signal;
  void (*handler)(int);
  int flags;
};

constexpr int ENDS = static_cast<int>(SA_RESETHAND);

// Signals that end or stop the process while the terminal is in key mode.
// SIGTTIN and SIGTTOU need nothing: they come only to a process in the
// background, which is never in key mode (it stops before setting it).
// The four that end it are also caught while the title is saved.
constexpr KeyWaitSignal KEY_WAIT_SIGNALS[] = {
    {SIGINT, put_back_and_reraise, ENDS},
    {SIGQUIT, put_back_and_reraise, ENDS},
    {SIGTERM, put_back_and_reraise, ENDS},
    {SIGHUP, put_back_and_reraise, ENDS},
    {SIGTSTP, stop_with_terminal_restored, SA_RESTART},
};
constexpr size_t ENDING_SIGNALS = 4;

// Installs `s` unless the caller chose to ignore the signal (nohup, background
// job): that stays ignored. `old` receives the action found.
void catch_signal(const KeyWaitSignal& s, struct sigaction& old) {
  ::sigaction(s.signal, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = s.handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = s.flags;
  ::sigaction(s.signal, &sa, nullptr);
}

// Puts the terminal into single-key mode for its lifetime and always back.
class KeyMode {
 public:
  explicit KeyMode(const termios& saved) : saved_(saved) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still works
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_saved_termios = saved;
    g_key_termios = raw;
    g_key_mode_wanted = 1;
    g_terminal_changed = 1;
    for (size_t i = 0; i < std::size(KEY_WAIT_SIGNALS); ++i)
      catch_signal(KEY_WAIT_SIGNALS[i], old_[i]);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~KeyMode() {
    // Terminal first: a signal arriving in between still finds our handler.
    g_key_mode_wanted = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    for (size_t i = 0; i < std::size(KEY_WAIT_SIGNALS); ++i) {
      ::sigaction(KEY_WAIT_SIGNALS[i].signal, &old_[i], nullptr);
    }
    g_terminal_changed = 0;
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

  ~PosixConsole() override {
    if (!title_saved_) return;
    // Blocked meanwhile, so that the title is popped exactly once; one that
    // came is taken when the actions found at the start are back.
    sigset_t ending;
    sigemptyset(&ending);
    for (size_t i = 0; i < ENDING_SIGNALS; ++i) sigaddset(&ending, KEY_WAIT_SIGNALS[i].signal);
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, &ending, &mask);
    write_all(STDOUT_FILENO, TITLE_POP);
    g_title_saved = 0;
    for (size_t i = 0; i < ENDING_SIGNALS; ++i) {
      ::sigaction(KEY_WAIT_SIGNALS[i].signal, &title_old_[i], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  }
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  std::optional<std::string> read_line(std::string_view prompt) override {
    write_all(STDOUT_FILENO, prompt);
    return take_line(in_, [](std::string& bytes, bool) { return read_more(bytes); });
  }

  void set_console_title(std::string_view text) override {
    // Piped output stays free of terminal sequences.
    if (!out_is_terminal_) return;
    std::string seq;
    if (!title_saved_) {
      title_saved_ = true;
      // Caught before the push, so no signal can end the process between it
      // and the pop.
      g_title_saved = 1;
      for (size_t i = 0; i < ENDING_SIGNALS; ++i) catch_signal(KEY_WAIT_SIGNALS[i], title_old_[i]);
      seq = TITLE_PUSH;
    }
    title_sequence_ = "\x1b]0;";
    // A control inside would end the sequence early (BEL, ESC, or the C1
    // string terminator): every kind is left out.
    for (std::size_t i = 0; i < text.size();) {
      const ControlAt control = control_at(text, i);
      if (control.kind == Control::none) title_sequence_ += text[i];
      i += std::max<std::size_t>(control.length, 1);
    }
    title_sequence_ += '\a';
    seq += title_sequence_;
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
    in_.clear();
    // For a stop during the wait; too long a text is left out rather than cut.
    auto keep = [](std::string_view text, char* into, size_t& length) {
      length = text.size() <= MAX_SHOWN_AGAIN ? text.size() : 0;
      if (length > 0) std::memcpy(into, text.data(), length);
    };
    keep(title_saved_ ? std::string_view(title_sequence_) : std::string_view(), g_title_sequence,
         g_title_sequence_length);
    keep(last_line_, g_prompt_line, g_prompt_line_length);
    KeyMode mode(saved);
    char key[64];
    if (read_some(key, 1) <= 0) return;
    // An arrow or function key sends several bytes; none may answer the next prompt.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (::poll(&p, 1, KEY_TAIL_MS) > 0 && (p.revents & POLLIN)) {
      if (read_some(key, sizeof key, Waiting::no) <= 0) break;
    }
  }

 protected:
  void write_out(std::string_view text) override {
    remember_last_line(text);
    write_all(STDOUT_FILENO, text);
  }
  // One call for the text and its line break; what a partial or failed
  // call leaves goes through write_all.
  void write_out_line(std::string_view text) override {
    remember_last_line(text);
    char line_break = '\n';
    iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&line_break, 1}};
    const ssize_t n = ::writev(STDOUT_FILENO, parts, 2);
    const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
    if (written > text.size()) return;
    write_all(STDOUT_FILENO, text.substr(written));
    write_all(STDOUT_FILENO, "\n");
  }

 private:
  enum class Waiting { yes, no };

  // Reads what standard input has. A descriptor left non-blocking by another
  // program (the open file is shared with the shell) answers EAGAIN when it has
  // nothing yet: that is no end of input, so it is waited on like a blocking one.
  static ssize_t read_some(char* into, size_t size, Waiting waiting = Waiting::yes) {
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, into, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || waiting == Waiting::no) return n;
      if (!await_input()) return -1;
    }
  }

  // False when the descriptor cannot be waited on.
  static bool await_input() {
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, -1) > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0;
      if (errno != EINTR) return false;
    }
  }

  // Appends what standard input has; false at its end (or on error).
  static bool read_more(std::string& bytes) {
    char chunk[65536];
    const ssize_t n = read_some(chunk, sizeof chunk);
    if (n <= 0) return false;
    bytes.append(chunk, static_cast<size_t>(n));
    return true;
  }

  void consume_one_byte() {
    if (!in_.empty()) {
      ++in_.used;
      return;
    }
    // Straight from the descriptor, so nothing past the key is taken.
    char c;
    read_some(&c, 1);
  }

  // The last line written, its line break left out, when it is short: a key
  // wait's prompt, shown again when the program is continued after a stop.
  void remember_last_line(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    const size_t lf = text.rfind('\n');
    if (lf != std::string_view::npos) text.remove_prefix(lf + 1);
    if (text.size() < MAX_SHOWN_AGAIN) {
      last_line_.assign(text);
      last_line_ += '\n';
    } else {
      last_line_.clear();
    }
  }

  const bool out_is_terminal_;
  bool title_saved_ = false;
  std::string title_sequence_;  // sets our title: "ESC ] 0 ; <title> BEL"
  std::string last_line_;
  // The actions of the ending signals found when the title was saved.
  struct sigaction title_old_[ENDING_SIGNALS];
  PendingInput in_;
};

}  // namespace

std::unique_ptr<Console> make_system_console() { return std::make_unique<PosixConsole>(); }

}  // namespace quenlow

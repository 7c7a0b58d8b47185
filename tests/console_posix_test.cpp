// Drives the real console in a child process whose standard input and output
// are pipes or a pseudo-terminal, and watches it from the test process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"

namespace quenlow {
namespace {

using Clock = std::chrono::steady_clock;
using Body = std::function<void(Console&)>;

// Generous: only reached when something is broken.
constexpr auto DEADLINE = std::chrono::seconds(10);

// The child's channel back to the test, apart from its standard output.
constexpr int REPORT_FD = 3;

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Called in the child: one report per line; a CR is shown as \r so lines stay lines.
void report(std::string_view text) {
  std::string line;
  for (char c : text) line += c == '\r' ? std::string("\\r") : std::string(1, c);
  write_fully(REPORT_FD, line + "\n");
}

void report_line(const std::optional<std::string>& line) {
  report(line ? "<" + *line + ">" : "EOF");
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (r >= 0) ::close(r);
    r = -1;
  }
  void close_write() {
    if (w >= 0) ::close(w);
    w = -1;
  }
};

// A forked child running `body` on the system console; killed if the test
// gives up on it.
class Child {
 public:
  // stdin_fd/stdout_fd become 0/1 (stdout_fd < 0: standard output closed),
  // report_fd becomes 3; every other descriptor is closed in the child.
  Child(int stdin_fd, int stdout_fd, int report_fd, const Body& body, bool own_terminal = false) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (own_terminal) {
      // A session of its own with the pty as controlling terminal, so that
      // Ctrl-C typed on the pty reaches it.
      ::setsid();
      ::ioctl(stdin_fd, TIOCSCTTY, 0);
    }
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::dup2(stdin_fd, 0);
    if (stdout_fd >= 0) ::dup2(stdout_fd, 1);
    ::dup2(report_fd, REPORT_FD);
    ::close_range(REPORT_FD + 1, ~0U, 0);
    if (stdout_fd < 0) ::close(1);
    {
      auto console = make_system_console();
      body(*console);
    }
    ::_exit(0);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The wait status, or none if the child is still running at the deadline.
  std::optional<int> wait() {
    for (auto end = Clock::now() + DEADLINE; !status_ && Clock::now() < end;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return status_;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

bool exited_cleanly(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Reads the descriptors to their end; stops at the deadline.
std::vector<std::string> read_to_end(std::vector<int> fds) {
  std::vector<std::string> got(fds.size());
  std::vector<bool> open(fds.size(), true);
  auto end = Clock::now() + DEADLINE;
  for (size_t left = fds.size(); left > 0 && Clock::now() < end;) {
    std::vector<pollfd> p;
    for (size_t i = 0; i < fds.size(); ++i) p.push_back({open[i] ? fds[i] : -1, POLLIN, 0});
    if (::poll(p.data(), p.size(), 100) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!open[i] || !p[i].revents) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i], buf, sizeof buf);
      if (n > 0) {
        got[i].append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        open[i] = false;
        --left;
      }
    }
  }
  return got;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  return lines;
}

struct PipedRun {
  std::string out;
  std::vector<std::string> reports;
  std::optional<int> status;
};

// Runs `body` with `input` piped into standard input and standard output piped back.
PipedRun run_piped(const std::string& input, const Body& body) {
  Pipe in, out, rep;
  Child child(in.r, out.w, rep.w, body);
  in.close_read();
  out.close_write();
  rep.close_write();
  std::thread feeder([&] {
    write_fully(in.w, input);
    in.close_write();
  });
  auto got = read_to_end({out.r, rep.r});
  feeder.join();
  return {got[0], lines_of(got[1]), child.wait()};
}

// Each letter is one call: r = read_line("> "), k = wait_any_key(), d = read
// what is left on descriptor 0 directly, bypassing the console.
void run_script(Console& console, std::string_view script) {
  for (char op : script) {
    if (op == 'r') report_line(console.read_line("> "));
    if (op == 'k') {
      console.wait_any_key();
      report("key");
    }
    if (op == 'd') {
      std::string rest;
      char buf[4096];
      for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;)
        rest.append(buf, static_cast<size_t>(n));
      report("raw:" + rest);
    }
  }
}

struct PipedCase {
  const char* name;
  std::string input;
  const char* script;
  std::vector<std::string> want;
};

// Longer than any line is kept: the rest up to the LF is read and dropped.
const std::string LONG_LINE(200000, 'x');
const std::string KEPT(MAX_LINE_BYTES, 'x');
// Exactly as long as is kept once its CR goes.
const std::string LONGEST_WHOLE(MAX_LINE_BYTES - 1, 'w');
// Short lines that put the CR of a CR LF at the last byte of the first 64 KiB read.
const std::string FILLER_LINE(99, 'y');
std::string filler_lines() {
  std::string lines;
  for (int i = 0; i < 655; ++i) lines += FILLER_LINE + "\n";
  return lines;  // 65,500 bytes
}
const std::string SPLIT_CRLF = filler_lines() + std::string(35, 'y') + "\r\nz\n";
std::vector<std::string> split_crlf_want() {
  std::vector<std::string> want(655, "<" + FILLER_LINE + ">");
  want.insert(want.end(), {"<" + std::string(35, 'y') + ">", "<z>", "EOF"});
  return want;
}
const std::string SPLIT_CRLF_SCRIPT(658, 'r');

const PipedCase PIPED_CASES[] = {
    {"lf", "first\nsecond\n", "rrr", {"<first>", "<second>", "EOF"}},
    {"crlf", "first\r\nsecond\r\n", "rrr", {"<first>", "<second>", "EOF"}},
    {"lone cr kept", "a\rb\n", "rr", {"<a\\rb>", "EOF"}},
    {"only the cr before lf goes", "a\r\r\n", "rr", {"<a\\r>", "EOF"}},
    {"spaces kept", "  x y \t\n", "rr", {"<  x y \t>", "EOF"}},
    {"empty lines", "\n\r\n", "rrr", {"<>", "<>", "EOF"}},
    {"utf8 as is", "链接\u3000ａ \n", "rr", {"<链接\u3000ａ >", "EOF"}},
    {"last line without lf", "a\nlast", "rrr", {"<a>", "<last>", "EOF"}},
    {"last line cr without lf as is", "x\r", "rr", {"<x\\r>", "EOF"}},
    {"empty input", "", "rr", {"EOF", "EOF"}},
    {"long line cut to what is kept",
     LONG_LINE + "\n" + LONG_LINE,
     "rrr",
     {"<" + KEPT + ">", "<" + KEPT + ">", "EOF"}},
    {"long line does not eat the next",
     LONG_LINE + "\r\nnext\r\n",
     "rr",
     {"<" + KEPT + ">", "<next>"}},
    {"line as long as is kept", KEPT + "\nnext\n", "rr", {"<" + KEPT + ">", "<next>"}},
    {"longest whole line with crlf",
     LONGEST_WHOLE + "\r\n",
     "rr",
     {"<" + LONGEST_WHOLE + ">", "EOF"}},
    {"one byte over with crlf", KEPT + "\r\n", "rr", {"<" + KEPT + ">", "EOF"}},
    {"key after a long line", LONG_LINE + "\nkrest\n", "rkr", {"<" + KEPT + ">", "key", "<rest>"}},
    {"crlf across reads", SPLIT_CRLF, SPLIT_CRLF_SCRIPT.c_str(), split_crlf_want()},
    {"key is the byte after the line", "URL\nkrest\n", "rkrr", {"<URL>", "key", "<rest>", "EOF"}},
    {"line break as key", "URL\n\nnext\n", "rkr", {"<URL>", "key", "<next>"}},
    {"key read from descriptor", "krest\n", "krr", {"key", "<rest>", "EOF"}},
    {"key takes one byte only", "kl\nrest", "kd", {"key", "raw:l", "rest"}},
    {"end of input is a key", "URL\n", "rkkr", {"<URL>", "key", "key", "EOF"}},
};

void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }

class PipedInput : public testing::TestWithParam<PipedCase> {};

TEST_P(PipedInput, ReadsLinesAndKeys) {
  const PipedCase& c = GetParam();
  PipedRun run = run_piped(c.input, [&](Console& console) { run_script(console, c.script); });
  ASSERT_TRUE(exited_cleanly(run.status));
  EXPECT_EQ(run.reports, c.want);
  // Only the prompts appear: a key wait shows nothing.
  std::string prompts;
  for (const char* op = c.script; *op; ++op) {
    if (*op == 'r') prompts += "> ";
  }
  EXPECT_EQ(run.out, prompts);
}

INSTANTIATE_TEST_SUITE_P(Console, PipedInput, testing::ValuesIn(PIPED_CASES), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
});

TEST(ConsoleOutput, PipedOutputHasTextInOrderAndNoTitle) {
  std::string chapter(300000, 'c');
  PipedRun run = run_piped("", [&](Console& console) {
    console.print_line({"before", "两项"});
    console.set_console_title("50% Quenlow");
    console.print_line({chapter});
    console.print_line({});
    console.print_line({"\x1B[2J" + chapter});
  });
  ASSERT_TRUE(exited_cleanly(run.status));
  EXPECT_EQ(run.out, "before 两项\n" + chapter + "\n\n\xEF\xBF\xBD[2J" + chapter + "\n");
}

// A reader that went away or a closed standard output must not end the run.
TEST(ConsoleOutput, FailedWritesAreSurvived) {
  for (bool close_stdout : {false, true}) {
    SCOPED_TRACE(close_stdout ? "stdout closed" : "reader gone");
    Pipe out, rep;
    out.close_read();
    Child child(0, close_stdout ? -1 : out.w, rep.w, [](Console& console) {
      std::string big(100000, 'b');
      console.print_line({big});
      console.print_line({big});
      report("alive");
    });
    rep.close_write();
    auto got = read_to_end({rep.r});
    EXPECT_TRUE(exited_cleanly(child.wait()));
    EXPECT_EQ(got[0], "alive\n");
  }
}

std::string describe(const termios& t) {
  char text[128];
  std::snprintf(text, sizeof text, "i=%x o=%x c=%x l=%x line=%d speed=%d/%d cc=", t.c_iflag,
                t.c_oflag, t.c_cflag, t.c_lflag, t.c_line, static_cast<int>(cfgetispeed(&t)),
                static_cast<int>(cfgetospeed(&t)));
  std::string s = text;
  for (cc_t c : t.c_cc) s += std::to_string(c) + ",";
  return s;
}

// A child on a fresh pseudo-terminal; the test types on the master side and
// reads what the child's terminal shows.
class PtySession {
 public:
  explicit PtySession(const Body& body) {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ::tcgetattr(slave_, &before_);
    child_.emplace(slave_, slave_, rep_.w, body, true);
    rep_.close_write();
  }
  ~PtySession() {
    child_.reset();
    ::close(master_);
    ::close(slave_);
  }

  void type(std::string_view keys) { write_fully(master_, keys); }

  // Everything the terminal showed up to and including `marker`, from where
  // the previous call stopped; empty if it did not come in time.
  std::string shown_until(std::string_view marker, Clock::duration timeout = DEADLINE) {
    auto end = Clock::now() + timeout;
    size_t at;
    while ((at = screen_.find(marker)) == std::string::npos && Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) screen_.append(buf, static_cast<size_t>(n));
    }
    if (at == std::string::npos) return "";
    std::string shown = screen_.substr(0, at + marker.size());
    screen_.erase(0, at + marker.size());
    return shown;
  }

  // Waits until the terminal is (or is not) in line mode; false at the deadline.
  bool await_line_mode(bool on) {
    for (auto end = Clock::now() + DEADLINE; Clock::now() < end;) {
      if (in_line_mode() == on) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  bool in_line_mode() const {
    termios now;
    return ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) != 0;
  }

  std::string settings_now() const {
    termios now;
    ::tcgetattr(slave_, &now);
    return describe(now);
  }
  std::string settings_before() const { return describe(before_); }

  std::vector<std::string> reports() {
    auto got = read_to_end({rep_.r});
    return lines_of(got[0]);
  }
  Child& child() { return *child_; }

 private:
  int master_ = -1, slave_ = -1;
  termios before_{};
  Pipe rep_;
  std::optional<Child> child_;
  std::string screen_;
};

// Whether process `pid` is blocked waiting for its standard input, from
// /proc: in a read of descriptor 0 or a poll of it without a time limit.
bool blocked_on_input(pid_t pid) {
  std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
  std::string call;
  unsigned long long first = 1, second = 0, third = 0;
  if (!(calls >> call) || call == "running") return false;
  calls >> std::hex >> first >> second >> third;
  const long number = std::stol(call);
  return (number == SYS_read && first == 0) ||
         (number == SYS_poll && second == 1 && static_cast<int>(third) == -1);
}

bool await_blocked_on_input(pid_t pid) {
  for (auto end = Clock::now() + DEADLINE; Clock::now() < end;) {
    if (blocked_on_input(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void key_then_line(Console& console) {
  console.print_line({"ready"});
  console.wait_any_key();
  console.print_line({"after"});
  report_line(console.read_line("? "));
}

struct KeyCase {
  const char* name;
  const char* key;
};

const KeyCase KEYS[] = {
    {"letter", "q"},    {"enter", "\r"},          {"arrow", "\x1b[A"},
    {"f5", "\x1b[15~"}, {"utf8 character", "链"}, {"escape", "\x1b"},
};

TEST(ConsoleTerminal, OneKeyWithoutEnterAndWithoutEcho) {
  for (const KeyCase& k : KEYS) {
    SCOPED_TRACE(k.name);
    PtySession pty(key_then_line);
    ASSERT_NE(pty.shown_until("ready\r\n"), "");
    ASSERT_TRUE(pty.await_line_mode(false));
    pty.type(k.key);
    // Nothing of the key is shown between the two lines.
    EXPECT_EQ(pty.shown_until("after\r\n"), "after\r\n");
    EXPECT_EQ(pty.settings_now(), pty.settings_before());
    // The rest of the key's bytes do not answer the next prompt.
    pty.type("next\n");
    EXPECT_EQ(pty.reports(), std::vector<std::string>{"<next>"});
    EXPECT_TRUE(exited_cleanly(pty.child().wait()));
  }
}

TEST(ConsoleTerminal, KeysTypedBeforeTheWaitDoNotCount) {
  PtySession pty([](Console& console) {
    // Starts waiting only once the early line is queued on the terminal.
    pollfd p{0, POLLIN, 0};
    ::poll(&p, 1, -1);
    key_then_line(console);
  });
  pty.type("early\n");
  ASSERT_NE(pty.shown_until("ready\r\n"), "");
  ASSERT_TRUE(pty.await_line_mode(false));
  // Still waiting: the early line did not count as the key. Seen blocked
  // reading the terminal in key mode, which a wait that took the early line
  // never is: it reads that line at once and goes back to line mode.
  ASSERT_TRUE(await_blocked_on_input(pty.child().pid()));
  EXPECT_FALSE(pty.in_line_mode());
  pty.type("k");
  ASSERT_NE(pty.shown_until("after\r\n"), "");
  pty.type("next\n");
  EXPECT_EQ(pty.reports(), std::vector<std::string>{"<next>"});
}

struct SignalCase {
  const char* name;
  int signal;
  const char* typed;  // the key that raises it, or none: sent with kill()
};

const SignalCase SIGNALS[] = {
    {"ctrl-c", SIGINT, "\x03"},
    {"ctrl-backslash", SIGQUIT, "\x1c"},
    {"term", SIGTERM, nullptr},
    {"hangup", SIGHUP, nullptr},
};

// The title stack as the child's terminal sees it.
constexpr std::string_view PUSH = "\x1b[22;0t";
constexpr std::string_view POP = "\x1b[23;0t";
// After a signal the pop comes behind a string terminator.
const std::string POP_AFTER_SIGNAL = "\x1b\\" + std::string(POP);

// A signal that ends the process puts the terminal back as it was found and
// pops the title, in a key wait and in a line read alike.
TEST(ConsoleTerminal, TerminalAndTitleRestoredWhenASignalEnds) {
  for (bool key_wait : {true, false}) {
    for (const SignalCase& s : SIGNALS) {
      SCOPED_TRACE(std::string(s.name) + (key_wait ? " in the key wait" : " in the line read"));
      PtySession pty([key_wait](Console& console) {
        console.set_console_title("Q");
        console.print_line({"ready"});
        if (key_wait) {
          console.wait_any_key();
        } else {
          console.read_line("");
        }
        report("returned");
      });
      ASSERT_EQ(pty.shown_until("ready\r\n"), std::string(PUSH) + "\x1b]0;Q\x07ready\r\n");
      ASSERT_TRUE(pty.await_line_mode(!key_wait));
      if (s.typed) {
        pty.type(s.typed);
      } else {
        ::kill(pty.child().pid(), s.signal);
      }
      std::optional<int> status = pty.child().wait();
      ASSERT_TRUE(status);
      // Ends by the signal itself, as the shell expects.
      EXPECT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), s.signal);
      EXPECT_EQ(pty.reports(), std::vector<std::string>{});
      EXPECT_EQ(pty.settings_now(), pty.settings_before());
      EXPECT_NE(pty.shown_until(POP_AFTER_SIGNAL, std::chrono::seconds(2)), "");
    }
  }
}

// Without a title of ours there is nothing to pop, and a signal the caller
// ignores stays ignored once the title is saved.
TEST(ConsoleTerminal, SignalsLeftAsFound) {
  PtySession untitled([](Console& console) {
    console.print_line({"ready"});
    console.read_line("");
  });
  ASSERT_NE(untitled.shown_until("ready\r\n"), "");
  ::kill(untitled.child().pid(), SIGTERM);
  std::optional<int> status = untitled.child().wait();
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  EXPECT_EQ(untitled.shown_until("\x1b", std::chrono::milliseconds(300)), "");

  PtySession ignoring([](Console& console) {
    ::signal(SIGHUP, SIG_IGN);
    console.set_console_title("Q");
    console.print_line({"ready"});
    report_line(console.read_line(""));
  });
  ASSERT_NE(ignoring.shown_until("ready\r\n"), "");
  ::kill(ignoring.child().pid(), SIGHUP);
  ignoring.type("still here\n");
  EXPECT_EQ(ignoring.reports(), std::vector<std::string>{"<still here>"});
  EXPECT_TRUE(exited_cleanly(ignoring.child().wait()));
  // Popped once, at the end.
  EXPECT_EQ(ignoring.shown_until(POP), "still here\r\n" + std::string(POP));
}

void set_input_non_blocking() { ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK); }

// Long enough for a wrong reading of EAGAIN to show, short for a test.
constexpr auto STILL_WAITING = std::chrono::milliseconds(200);

// Another program can leave the shared input non-blocking: no input yet is not its end.
TEST(ConsoleNonBlocking, PipeStillWaitsForLinesAndKeys) {
  Pipe in, out, rep;
  Child child(in.r, out.w, rep.w, [](Console& console) {
    set_input_non_blocking();
    run_script(console, "rkr");
  });
  in.close_read();
  out.close_write();
  rep.close_write();
  // A child that took EAGAIN for the end has gone: writing must fail, not kill the test.
  auto old_sigpipe = ::signal(SIGPIPE, SIG_IGN);
  for (const char* part : {"URL\n", "k", "rest\n"}) {
    std::this_thread::sleep_for(STILL_WAITING);
    write_fully(in.w, part);
  }
  in.close_write();
  ::signal(SIGPIPE, old_sigpipe);
  auto got = read_to_end({out.r, rep.r});
  EXPECT_TRUE(exited_cleanly(child.wait()));
  EXPECT_EQ(lines_of(got[1]), (std::vector<std::string>{"<URL>", "key", "<rest>"}));
}

TEST(ConsoleNonBlocking, TerminalWaitsAtTheAddressAndBothKeys) {
  PtySession pty([](Console& console) {
    set_input_non_blocking();
    report_line(console.read_line("> "));
    console.print_line({"first"});
    console.wait_any_key();
    console.print_line({"second"});
    console.wait_any_key();
    console.print_line({"done"});
  });
  ASSERT_NE(pty.shown_until("> "), "");
  ASSERT_EQ(pty.shown_until("first", STILL_WAITING), "");
  pty.type("URL\n");
  ASSERT_NE(pty.shown_until("first\r\n"), "");
  for (const char* next : {"second\r\n", "done\r\n"}) {
    ASSERT_TRUE(pty.await_line_mode(false));
    ASSERT_EQ(pty.shown_until(next, STILL_WAITING), "");
    ASSERT_FALSE(pty.in_line_mode());
    pty.type("k");
    ASSERT_EQ(pty.shown_until(next), next);
  }
  EXPECT_TRUE(exited_cleanly(pty.child().wait()));
  EXPECT_EQ(pty.reports(), std::vector<std::string>{"<URL>"});
  EXPECT_EQ(pty.settings_now(), pty.settings_before());
}

// Ctrl-Z at the key prompt, under a small job-control shell on the terminal:
// the shell gets the terminal as it was, and after fg the wait goes on in key mode.
TEST(ConsoleTerminal, CtrlZRestoresTheTerminalAndFgResumesTheWait) {
  PtySession pty([](Console& console) {
    // A shell takes the terminal back from a stopped job, which SIGTTOU would stop.
    ::signal(SIGTTOU, SIG_IGN);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::tcsetpgrp(0, ::getpgrp());
      ::signal(SIGTTOU, SIG_DFL);
      console.print_line({"ready"});
      console.wait_any_key();
      report("key");
      ::_exit(0);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(0, job);
    int status = 0;
    ::waitpid(job, &status, WUNTRACED);
    ::tcsetpgrp(0, ::getpgrp());
    write_fully(1, WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP ? "stopped\n" : "ended\n");
    // Like a shell: read the command line, here "fg".
    std::string line;
    for (char c; line.find('\n') == std::string::npos && ::read(0, &c, 1) == 1;) line += c;
    ::tcsetpgrp(0, job);
    ::kill(-job, SIGCONT);
    ::waitpid(job, &status, WUNTRACED);
    ::tcsetpgrp(0, ::getpgrp());
    report(WIFEXITED(status) ? "job exit " + std::to_string(WEXITSTATUS(status)) : "job not done");
  });
  ASSERT_NE(pty.shown_until("ready\r\n"), "");
  ASSERT_TRUE(pty.await_line_mode(false));
  pty.type("\x1a");  // Ctrl-Z
  ASSERT_NE(pty.shown_until("stopped"), "");
  EXPECT_EQ(pty.settings_now(), pty.settings_before());
  pty.type("fg\n");
  ASSERT_TRUE(pty.await_line_mode(false));
  pty.type("k");
  EXPECT_EQ(pty.reports(), (std::vector<std::string>{"key", "job exit 0"}));
  EXPECT_TRUE(exited_cleanly(pty.child().wait()));
  EXPECT_EQ(pty.settings_now(), pty.settings_before());
}

// The first title saves the terminal's own on its stack; the end of the
// console gives it back.
TEST(ConsoleTerminal, TitleSavedFirstAndGivenBackAtTheEnd) {
  PtySession pty([](Console& console) {
    console.print_line({"before"});
    console.set_console_title("50% Quenlow");
    // Controls would end the sequence early (U+009C is the C1 string
    // terminator); they are left out, and other text past ASCII is kept.
    console.set_console_title(
        "a\x07"
        "b\x1b"
        "c\xC2\x9C"
        "d\xC2\xA0é");
    console.print_line({"after"});
  });
  EXPECT_EQ(pty.shown_until(POP), "before\r\n" + std::string(PUSH) +
                                      "\x1b]0;50% Quenlow\x07\x1b]0;abcd\xC2\xA0é\x07"
                                      "after\r\n" +
                                      std::string(POP));
  EXPECT_TRUE(exited_cleanly(pty.child().wait()));
}

TEST(ConsoleTerminal, ReadLineOnTerminal) {
  PtySession pty([](Console& console) {
    report_line(console.read_line("链接 >> "));
    report_line(console.read_line("链接 >> "));
  });
  ASSERT_NE(pty.shown_until("链接 >> "), "");
  pty.type("  https://例子/1_2/ \n");
  ASSERT_NE(pty.shown_until("链接 >> "), "");
  pty.type("\x04");  // Ctrl-D on an empty line: end of input
  EXPECT_EQ(pty.reports(), (std::vector<std::string>{"<  https://例子/1_2/ >", "EOF"}));
}

}  // namespace
}  // namespace quenlow

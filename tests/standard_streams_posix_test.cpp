#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "console/standard_streams.h"

namespace quenlow {
namespace {

// What a descriptor is: the null device (with its access), a pipe, or closed.
std::string kind_of(int fd) {
  struct stat st, null_device;
  if (::fstat(fd, &st) != 0) return "closed";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (::stat("/dev/null", &null_device) == 0 && S_ISCHR(st.st_mode) &&
      st.st_rdev == null_device.st_rdev) {
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    return access == O_RDONLY ? "null-r" : access == O_WRONLY ? "null-w" : "null-rw";
  }
  return "other";
}

// A child process whose standard descriptors are a pipe, minus those in
// `closed` ("012" closes all three); it reports what each is after the call,
// and which descriptor the next file opened gets.
std::string streams_after_start(const std::string& closed) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr int REPORT = 10;
    ::dup2(fds[1], REPORT);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(REPORT, fd);
    ::close(fds[0]);
    ::close(fds[1]);
    for (char c : closed) ::close(c - '0');
    open_missing_standard_streams();
    const int next = ::open("/dev/null", O_RDONLY);
    std::string got = kind_of(0) + " " + kind_of(1) + " " + kind_of(2) +
                      (next > 2 ? " next-free" : " next-took-a-stream");
    [[maybe_unused]] ssize_t n = ::write(REPORT, got.data(), got.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

TEST(StandardStreams, ClosedOnesGetTheNullDeviceOpenOnesStay) {
  struct Case {
    std::string closed;
    std::string want;
  };
  const Case cases[] = {
      {"", "pipe pipe pipe next-free"},       {"1", "pipe null-w pipe next-free"},
      {"2", "pipe pipe null-w next-free"},    {"0", "null-r pipe pipe next-free"},
      {"02", "null-r pipe null-w next-free"}, {"012", "null-r null-w null-w next-free"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(streams_after_start(c.closed), c.want) << "closed: " << c.closed;
  }
}

}  // namespace
}  // namespace quenlow

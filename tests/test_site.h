#pragma once

// Starts tests/site/test_site.py as a child process for the length of a test
// (POSIX only). See the top of that script for its pages and fault modes.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quenlow {

inline constexpr const char* SITE_PYTHON = "/usr/bin/python3";

// Why the site cannot run here, or nothing when it can.
inline std::optional<std::string> test_site_missing_tool() {
  if (access(SITE_PYTHON, X_OK) != 0) return std::string(SITE_PYTHON) + " is not installed";
  if (std::system("openssl version >/dev/null 2>&1") != 0) return "openssl is not installed";
  return std::nullopt;
}

class TestSite {
 public:
  TestSite() = default;
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;
  ~TestSite() { stop(); }

  // Makes fresh certificates in a new temporary folder and starts the server
  // with the given extra options. False when it did not come up.
  bool start(const std::vector<std::string>& options = {}) {
    std::string folder = (std::filesystem::temp_directory_path() / "quenlow-site-XXXXXX").string();
    if (!mkdtemp(folder.data())) return false;
    folder_ = folder;
    std::vector<std::string> args = {SITE_PYTHON,    "-I",      QUENLOW_TEST_SITE,
                                     "serve",        "--certs", folder_ + "/certs",
                                     "--stop-on-eof"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    // The stop-on-eof watch reads standard input: keep it open until stop().
    FILE* out = fdopen(from_child[0], "r");
    if (!out) return false;
    int* ports[] = {&port_, &other_ca_port_, &plain_port_};
    bool ok = true;
    for (int* port : ports) ok = ok && std::fscanf(out, "%d", port) == 1;
    std::fclose(out);  // the server writes nothing more to it
    return ok;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
      folder_.clear();
    }
  }

  int port() const { return port_; }
  int other_ca_port() const { return other_ca_port_; }
  int plain_port() const { return plain_port_; }
  std::string root() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string certs_folder() const { return folder_ + "/certs"; }
  std::string ca_pem() const { return read_file(certs_folder() + "/ca.pem"); }
  std::string other_ca_pem() const { return read_file(certs_folder() + "/other_ca.pem"); }

 private:
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  int other_ca_port_ = 0;
  int plain_port_ = 0;
  std::string folder_;
};

}  // namespace quenlow

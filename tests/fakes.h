#pragma once

// Stand-ins for the program's outside world, shared by the unit tests.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clock.h"
#include "console/console.h"
#include "net/http_session.h"
#include "net/page_fetcher.h"
#include "net/pause.h"
#include "net/wall_clock.h"

namespace quenlow {

// Plays scripted input lines and records everything the program does with the console.
// `out` holds exactly what went to standard output (prompts included); `transcript`
// holds the same text with "<title:...>" and "<key>" marks where those happened.
class FakeConsole : public Console {
 public:
  FakeConsole() = default;
  explicit FakeConsole(std::vector<std::string> lines) : input(lines.begin(), lines.end()) {}

  std::optional<std::string> read_line(std::string_view prompt) override {
    write_out(prompt);
    ++reads;
    if (input.empty()) return std::nullopt;
    std::string line = std::move(input.front());
    input.pop_front();
    return line;
  }

  void set_console_title(std::string_view text) override {
    titles.emplace_back(text);
    transcript += "<title:";
    transcript += text;
    transcript += ">";
  }

  void wait_any_key() override {
    ++keys;
    transcript += "<key>";
    if (on_key) on_key();
  }

  std::deque<std::string> input;  // lines still to be read; empty means end of input
  std::string out;
  std::string transcript;
  std::vector<std::string> titles;
  int reads = 0;
  int keys = 0;
  std::function<void()> on_key;  // runs at each awaited key, e.g. to look at the disk then

 protected:
  void write_out(std::string_view text) override {
    out += text;
    transcript += text;
  }
};

// Records each pause; never sleeps.
class FakePause : public Pause {
 public:
  void pause_ms(int milliseconds) override {
    pauses.push_back(milliseconds);
    if (on_pause) on_pause();
  }

  std::vector<int> pauses;
  std::function<void()> on_pause;
};

// Answers from a script of results in order (no value = a request that
// failed for no particular reason); once the script is used up every request
// fails. Records the URLs asked and each attempt's limits.
class FakeHttpSession : public HttpSession {
 public:
  FakeHttpSession() = default;
  // Bodies answered with status 200.
  explicit FakeHttpSession(std::vector<std::optional<std::string>> bodies) {
    for (auto& body : bodies) {
      if (body) {
        results.push_back({HttpResponse{std::move(*body), 200, std::nullopt}, {}});
      } else {
        results.push_back({});
      }
    }
  }
  explicit FakeHttpSession(std::vector<std::optional<HttpResponse>> script) {
    for (auto& response : script) results.push_back({std::move(response), {}});
  }
  explicit FakeHttpSession(std::vector<HttpResult> script)
      : results(script.begin(), script.end()) {}

  HttpResult get(const std::string& url, const AttemptLimits& limits) override {
    urls.push_back(url);
    waits.push_back(limits.wait_s);
    slow_windows.push_back(limits.slow_window_s);
    if (results.empty()) return {};
    HttpResult result = std::move(results.front());
    results.pop_front();
    return result;
  }

  std::deque<HttpResult> results;
  std::vector<std::string> urls;
  std::vector<int> waits;
  std::vector<int> slow_windows;
};

// The time of day stands where the test puts it.
class FakeWallClock : public WallClock {
 public:
  std::int64_t unix_seconds() override { return now; }
  std::int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
};

// Each reading advances by `step` seconds.
class FakeClock : public Clock {
 public:
  double now_seconds() override {
    double t = now;
    now += step;
    return t;
  }

  double now = 1000.0;
  double step = 0.0;
};

// Serves answers by address: the queued ones in turn, then the last one
// again; an unknown address gets a not-found page. Records the addresses
// asked, and lets a test look at the disk, or change it, just before.
class FakeSite : public HttpSession {
 public:
  // A page answered with status 200.
  void serve(const std::string& url, std::string text) {
    serve(url, HttpResponse{std::move(text), 200, std::nullopt});
  }
  void serve(const std::string& url, HttpResponse response) {
    serve(url, HttpResult{std::move(response), {}});
  }
  void serve(const std::string& url, HttpResult result) {
    answers[url].push_back(std::move(result));
  }

  HttpResult get(const std::string& url, const AttemptLimits&) override {
    requested.push_back(url);
    if (on_get) on_get(url);
    auto it = answers.find(url);
    if (it == answers.end() || it->second.empty()) {
      return {HttpResponse{"<html>404 Not Found</html>", 404, std::nullopt}, {}};
    }
    HttpResult result = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return result;
  }

  std::map<std::string, std::deque<HttpResult>> answers;
  std::vector<std::string> requested;
  std::function<void(std::string_view)> on_get;
};

}  // namespace quenlow

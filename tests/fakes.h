#pragma once

// Fakes of the run's surroundings that record what happened.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "console/console.h"
#include "net/page_fetcher.h"
#include "net/pause.h"

namespace quenlow::testing {

// Records the dialogue: `out` holds exactly what standard output would get;
// `transcript` holds the same with window titles as «title:...» and awaited
// keys as «key», so order can be checked byte for byte.
class FakeConsole : public Console {
 public:
  std::deque<std::string> lines;  // answers to read_line; none left means end of input
  std::string out;
  std::string transcript;
  std::vector<std::string> titles;
  int keys = 0;

  std::optional<std::string> read_line(std::string_view prompt) override {
    write_out(prompt);
    if (lines.empty()) return std::nullopt;
    std::string line = lines.front();
    lines.pop_front();
    return line;
  }
  void set_console_title(std::string_view text) override {
    titles.emplace_back(text);
    transcript += "«title:" + std::string(text) + "»";
  }
  void wait_any_key() override {
    ++keys;
    transcript += "«key»";
  }

 protected:
  void write_out(std::string_view text) override {
    out += text;
    transcript += text;
  }
};

class FakePause : public Pause {
 public:
  std::vector<int> pauses;
  void pause_ms(int milliseconds) override { pauses.push_back(milliseconds); }
};

// Each reading advances by `step` seconds.
class FakeClock : public Clock {
 public:
  double now = 1000.0;
  double step = 0.0;
  double now_seconds() override {
    double t = now;
    now += step;
    return t;
  }
};

// Serves pages by address; an address with several pages queued serves them in
// turn and then keeps serving the last one.
class FakeFetcher : public PageFetcher {
 public:
  std::map<std::string, std::deque<std::string>> pages;
  std::vector<std::string> requested;

  void serve(const std::string& url, std::string page) { pages[url].push_back(std::move(page)); }
  std::string get_html(std::string_view url) override {
    requested.emplace_back(url);
    auto it = pages.find(std::string(url));
    if (it == pages.end() || it->second.empty()) return "<html>404 Not Found</html>";
    std::string page = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return page;
  }
};

}  // namespace quenlow::testing

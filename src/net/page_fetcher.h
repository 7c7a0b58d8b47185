#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "net/http_session.h"
#include "net/pause.h"
#include "net/wall_clock.h"

namespace quenlow {

inline constexpr int RETRY_PAUSE_MS = 5000;

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  // The page's text as valid UTF-8; blocks until it has it.
  virtual std::string get_html(std::string_view url) = 0;
};

// Tries again, without limit, printing one message per failed attempt: after
// RETRY_PAUSE_MS, or after the wait a busy site asked for (429 or 503 with
// Retry-After). Any other answer, whatever its status, is the page.
class RetryingFetcher : public PageFetcher {
 public:
  RetryingFetcher(HttpSession& session, Console& console, Pause& pause, WallClock& wall_clock)
      : session_(session), console_(console), pause_(pause), wall_clock_(wall_clock) {}
  std::string get_html(std::string_view url) override;

 private:
  HttpSession& session_;
  Console& console_;
  Pause& pause_;
  WallClock& wall_clock_;
};

}  // namespace quenlow

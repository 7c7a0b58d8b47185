#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "net/http_session.h"
#include "net/pause.h"
#include "net/wall_clock.h"

namespace quenlow {

inline constexpr int RETRY_PAUSE_MS = 5000;
// While one failure goes on, its reason is shown again after this many
// further attempts or this much time spent retrying, whichever comes first.
inline constexpr int REASON_AGAIN_ATTEMPTS = 5;
inline constexpr int REASON_AGAIN_MS = 60 * 1000;

// What came back for a page: its text, and what the reader of the page needs
// to tell a wrong page from a busy site or an oversized one.
struct FetchedPage {
  std::string text;  // valid UTF-8
  long status = 200;
  bool too_large = false;  // more than MAX_PAGE_TEXT: no text
  // The address the page finally came from, after the site's redirects: its
  // relative links are read against it.
  std::string url{};
  // The site's answer (is_site_answer) to the last of SITE_ANSWER_ATTEMPTS
  // attempts, when the fetcher gave up on the page: no text, no status.
  std::optional<Failure> gave_up = std::nullopt;
  bool site_busy() const { return status == 429 || status == 503; }
};

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  // Blocks until an answer has come.
  virtual FetchedPage get_page(std::string_view url) = 0;
};

// Tries again, without limit, printing one message per failed attempt and,
// when the failure is new (another kind, or the same with another wait or
// code) or has gone on for REASON_AGAIN_ATTEMPTS attempts or REASON_AGAIN_MS,
// its reason: after RETRY_PAUSE_MS, or after
// the wait a busy site asked for (429 or 503 with Retry-After). After a
// time-out the next attempt waits twice as long, up to MAX_WAIT_S. Any other
// answer, whatever its status, is the page. A failure that is the site's own
// answer (is_site_answer) is tried SITE_ANSWER_ATTEMPTS times, then the page
// comes back with it and no text. The first time the session says it dropped
// cookies the site set, the reader is told.
class RetryingFetcher : public PageFetcher {
 public:
  RetryingFetcher(HttpSession& session, Console& console, Pause& pause, WallClock& wall_clock)
      : session_(session), console_(console), pause_(pause), wall_clock_(wall_clock) {}
  FetchedPage get_page(std::string_view url) override;

 private:
  HttpSession& session_;
  Console& console_;
  Pause& pause_;
  WallClock& wall_clock_;
  bool told_cookies_dropped_ = false;  // once a run is enough
};

}  // namespace quenlow

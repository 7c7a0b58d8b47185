#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/give_up.h"
#include "net/http_session.h"
#include "net/pause.h"
#include "net/wall_clock.h"

namespace quenlow {

// While one failure goes on, its reason is shown again after this many
// further attempts or this much time spent retrying, whichever comes first.
inline constexpr int REASON_AGAIN_ATTEMPTS = 5;
inline constexpr int REASON_AGAIN_MS = 60 * 1000;

// What came back for a page: its text, or why it was given up.
struct FetchedPage {
  std::string text;  // valid UTF-8
  long status = 200;
  bool too_large = false;  // more than MAX_PAGE_TEXT: no text
  // The address the page finally came from, after the site's redirects: its
  // relative links are read against it.
  std::string url{};
  // The failure of the last attempt when the page was given up for it (a
  // wrong answer that lasted, an address that cannot be sent): no text.
  std::optional<Failure> gave_up = std::nullopt;
  // The attempts that met the setback the page was given up for.
  int attempts = 0;
};

// The caller's side of one page's fetch, as ninja's builder has its Status:
// the reader of the page, who hears what happens as values and words it.
class FetchStatus {
 public:
  virtual ~FetchStatus() = default;
  // Whether a page that came holds what it is read for; asked once for each.
  virtual bool holds_text(const FetchedPage& page) = 0;
  // An attempt failed; the page is asked again when again, after the pause.
  // with_reason: the failure is news, or has gone on long enough to be said again.
  virtual void attempt_failed(const Failure& failure, bool again, bool with_reason) = 0;
  // A page came without what it is read for, and is asked again.
  virtual void page_without_text() = 0;
  // The session dropped cookies the site set; told once a run.
  virtual void cookies_dropped() = 0;
};

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  // Blocks until a page that holds its text has come, or the page is given
  // up (the give-up rules); a page too large comes back at once, without text.
  virtual FetchedPage get_page(std::string_view url, FetchStatus& status) = 0;
};

// Tries again after every failed attempt until the page comes or the give-up
// rules (give_up.h) say to stop: after RETRY_PAUSE_MS, the wait a busy site
// asked for (429 or 503 with Retry-After), or the longer pause a lasting
// wrong answer gets. A reason is due when the failure is new (another kind,
// or the same with another wait or code) or has gone on for
// REASON_AGAIN_ATTEMPTS attempts or REASON_AGAIN_MS. After a time-out or a
// page too slow, the next attempt waits twice as long, up to MAX_WAIT_S.
class RetryingFetcher : public PageFetcher {
 public:
  RetryingFetcher(HttpSession& session, Pause& pause, WallClock& wall_clock)
      : session_(session), pause_(pause), wall_clock_(wall_clock) {}
  FetchedPage get_page(std::string_view url, FetchStatus& status) override;

 private:
  HttpSession& session_;
  Pause& pause_;
  WallClock& wall_clock_;
  bool told_cookies_dropped_ = false;  // once a run is enough
};

}  // namespace quenlow

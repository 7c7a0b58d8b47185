#include "net/page_fetcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "console/lines.h"
#include "net/request_address.h"
#include "net/retry_after.h"

namespace quenlow {

FetchedPage RetryingFetcher::get_page(std::string_view url) {
  const std::string address = request_address(url);
  AttemptLimits limits;
  // The reason last shown for this page, and what came after it: while the
  // same failure goes on, its reason comes again before the failed-attempt
  // lines push it out of view.
  std::optional<Failure> shown;
  int attempts_since_shown = 0;
  std::int64_t ms_since_shown = 0;
  // The site's own answers to this page so far. An outage or a busy answer
  // between them leaves the count as it is: they say nothing of what the
  // site answers, and a network that comes and goes must not keep a page
  // that can never succeed asked for ever.
  int site_answers = 0;
  for (;;) {
    HttpResult result = session_.get(address, limits);
    int wait_ms = RETRY_PAUSE_MS;
    Failure failure = result.failure;
    if (result.response) {
      HttpResponse& response = *result.response;
      if (response.cookies_dropped && !told_cookies_dropped_) {
        console_.print_line({line::cookies_dropped()});
        told_cookies_dropped_ = true;
      }
      const std::optional<int> asked = retry_after_wait_ms(
          response.status, response.retry_after, wall_clock_.unix_seconds(), RETRY_PAUSE_MS);
      if (!asked) {
        return {std::move(response.text), response.status, response.too_large,
                response.url.empty() ? address : std::move(response.url)};
      }
      wait_ms = *asked;
      failure = {FailureKind::busy, (wait_ms + 999) / 1000};
    }
    // A new kind, or the same with another wait or code, is news; the same
    // one is shown again after a while.
    const bool news = !shown || *shown != failure ||
                      attempts_since_shown >= REASON_AGAIN_ATTEMPTS ||
                      ms_since_shown >= REASON_AGAIN_MS;
    if (is_site_answer(failure.kind) && ++site_answers == SITE_ANSWER_ATTEMPTS) {
      // No "trying again" line: the caller says the page was given up.
      if (news) console_.print_line({line::reason(failure)});
      FetchedPage page{"", 0};
      page.gave_up = failure;
      return page;
    }
    console_.print_line({line::request_failed()});
    if (news) {
      console_.print_line({line::reason(failure)});
      shown = failure;
      attempts_since_shown = 0;
      ms_since_shown = 0;
    }
    // A slow site gets more time on each attempt, not the same too-short wait for ever.
    if (failure.kind == FailureKind::timed_out || failure.kind == FailureKind::too_slow) {
      ms_since_shown += std::int64_t{failure.seconds} * 1000;
      limits.wait_s = std::min(limits.wait_s * 2, MAX_WAIT_S);
    }
    // And a slow page a longer window, so that its floor falls below its pace.
    if (failure.kind == FailureKind::too_slow) {
      limits.slow_window_s = std::min(limits.slow_window_s * 2, MAX_SLOW_WINDOW_S);
    }
    pause_.pause_ms(wait_ms);
    ++attempts_since_shown;
    ms_since_shown += wait_ms;
  }
}

}  // namespace quenlow

#include "net/page_fetcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "net/request_address.h"
#include "net/retry_after.h"

namespace quenlow {
namespace {

// An answer that is an outage (is_outage_status), as a failure, and the
// pause it asks for: a busy site's Retry-After, never less than the usual.
Failure outage_answer(const HttpResponse& response, std::int64_t now, int& asked_ms) {
  if (response.status == 429 || response.status == 503) {
    asked_ms = retry_after_wait_ms(response.status, response.retry_after, now, RETRY_PAUSE_MS)
                   .value_or(RETRY_PAUSE_MS);
    return {FailureKind::busy, (asked_ms + 999) / 1000};
  }
  return {FailureKind::server_error, 0, static_cast<int>(response.status)};
}

}  // namespace

FetchedPage RetryingFetcher::get_page(std::string_view url, FetchStatus& status) {
  const std::string address = request_address(url);
  AttemptLimits limits;
  // The reason last shown for this page, and what came after it: while the
  // same failure goes on, its reason comes again before the failed-attempt
  // lines push it out of view.
  std::optional<Failure> shown;
  int attempts_since_shown = 0;
  std::int64_t ms_since_shown = 0;
  // Every setback of this page is counted here, whatever came between: a
  // network that comes and goes must not keep a page that is not there
  // asked for ever.
  PageAttempts attempts;
  for (;;) {
    HttpResult result = session_.get(address, limits);
    Failure failure = result.failure;
    int asked_ms = RETRY_PAUSE_MS;
    if (result.response) {
      HttpResponse& response = *result.response;
      if (response.cookies_dropped && !told_cookies_dropped_) {
        status.cookies_dropped();
        told_cookies_dropped_ = true;
      }
      if (!is_outage_status(response.status)) {
        FetchedPage page{std::move(response.text), response.status, response.too_large,
                         response.url.empty() ? address : std::move(response.url)};
        if (page.too_large || status.holds_text(page)) return page;
        const std::optional<int> pause = attempts.after(Setback::not_there);
        if (!pause) return page;
        status.page_without_text();
        pause_.pause_ms(*pause);
        continue;
      }
      failure = outage_answer(response, wall_clock_.unix_seconds(), asked_ms);
    }
    const Setback setback = setback_of(failure.kind);
    const std::optional<int> pause = attempts.after(setback, asked_ms);
    // A new kind, or the same with another wait or code, is news; the same
    // one is shown again after a while.
    const bool news = !shown || *shown != failure ||
                      attempts_since_shown >= REASON_AGAIN_ATTEMPTS ||
                      ms_since_shown >= REASON_AGAIN_MS;
    status.attempt_failed(failure, pause.has_value(), news);
    if (!pause) {
      FetchedPage page{"", 0};
      page.gave_up = failure;
      page.attempts = attempts.count(setback);
      return page;
    }
    if (news) {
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
    pause_.pause_ms(*pause);
    ++attempts_since_shown;
    ms_since_shown += *pause;
  }
}

}  // namespace quenlow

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

// While one failure goes on, its reason comes again before the failed-attempt
// lines push it out of view: it is due when it is news (another kind, or the
// same with another wait or code), or after REASON_AGAIN_ATTEMPTS further
// attempts or REASON_AGAIN_MS spent on them.
class ReasonPacing {
 public:
  bool due(const Failure& failure) const {
    return !shown_ || *shown_ != failure || attempts_ >= REASON_AGAIN_ATTEMPTS ||
           ms_ >= REASON_AGAIN_MS;
  }
  void said(const Failure& failure) {
    shown_ = failure;
    attempts_ = 0;
    ms_ = 0;
  }
  void spent(const Failure& failure, int pause_ms) {
    // A time-out or a page too slow took its whole wait or window too.
    if (failure.kind == FailureKind::timed_out || failure.kind == FailureKind::too_slow) {
      ms_ += std::int64_t{failure.seconds} * 1000;
    }
    ms_ += pause_ms;
    ++attempts_;
  }

 private:
  std::optional<Failure> shown_;
  int attempts_ = 0;
  std::int64_t ms_ = 0;
};

// A slow site gets more time on each attempt, not the same too-short wait for
// ever; a slow page a longer window, so that its floor falls below its pace.
void lengthen(AttemptLimits& limits, const Failure& failure) {
  if (failure.kind == FailureKind::timed_out || failure.kind == FailureKind::too_slow) {
    limits.wait_s = std::min(limits.wait_s * 2, MAX_WAIT_S);
  }
  if (failure.kind == FailureKind::too_slow) {
    limits.slow_window_s = std::min(limits.slow_window_s * 2, MAX_SLOW_WINDOW_S);
  }
}

FetchedPage given_up(const Failure& failure, int attempts) {
  FetchedPage page{"", 0};
  page.gave_up = failure;
  page.attempts = attempts;
  return page;
}

}  // namespace

FetchedPage RetryingFetcher::get_page(std::string_view url, FetchStatus& status) {
  const std::string address = request_address(url);
  AttemptLimits limits;
  ReasonPacing reasons;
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
    const bool news = reasons.due(failure);
    status.attempt_failed(failure, pause.has_value(), news);
    if (!pause) return given_up(failure, attempts.count(setback));
    if (news) reasons.said(failure);
    lengthen(limits, failure);
    pause_.pause_ms(*pause);
    reasons.spent(failure, *pause);
  }
}

}  // namespace quenlow

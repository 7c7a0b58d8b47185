#include "net/page_fetcher.h"

#include <algorithm>
#include <optional>

#include "console/messages.h"
#include "net/request_address.h"
#include "net/retry_after.h"

namespace quenlow {

FetchedPage RetryingFetcher::get_page(std::string_view url) {
  const std::string address = request_address(url);
  AttemptLimits limits;
  std::optional<FailureKind> previous;  // of this page's last attempt
  for (;;) {
    HttpResult result = session_.get(address, limits);
    int wait_ms = RETRY_PAUSE_MS;
    Failure failure = result.failure;
    if (result.response) {
      HttpResponse& response = *result.response;
      const std::optional<int> asked = retry_after_wait_ms(
          response.status, response.retry_after, wall_clock_.unix_seconds(), RETRY_PAUSE_MS);
      if (!asked) return {std::move(response.text), response.status, response.too_large};
      wait_ms = *asked;
      failure = {FailureKind::busy, (wait_ms + 999) / 1000};
    }
    console_.print_line({msg::REQUEST_FAILED});
    if (failure.kind != previous) {
      console_.print_line({std::string(msg::REASON) + failure_reason(failure)});
    }
    previous = failure.kind;
    // A slow site gets more time on each attempt, not the same too-short wait for ever.
    if (failure.kind == FailureKind::timed_out || failure.kind == FailureKind::too_slow) {
      limits.wait_s = std::min(limits.wait_s * 2, MAX_WAIT_S);
    }
    pause_.pause_ms(wait_ms);
  }
}

}  // namespace quenlow

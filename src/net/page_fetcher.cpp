#include "net/page_fetcher.h"

#include "console/messages.h"
#include "net/request_address.h"
#include "net/retry_after.h"

namespace quenlow {

std::string RetryingFetcher::get_html(std::string_view url) {
  const std::string address = request_address(url);
  for (;;) {
    std::optional<HttpResponse> response = session_.get(address);
    int wait_ms = RETRY_PAUSE_MS;
    if (response) {
      const std::optional<int> asked = retry_after_wait_ms(
          response->status, response->retry_after, wall_clock_.unix_seconds(), RETRY_PAUSE_MS);
      if (!asked) return std::move(response->text);
      wait_ms = *asked;
    }
    console_.print_line({msg::REQUEST_FAILED});
    pause_.pause_ms(wait_ms);
  }
}

}  // namespace quenlow

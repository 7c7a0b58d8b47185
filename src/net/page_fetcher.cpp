#include "net/page_fetcher.h"

#include "console/messages.h"
#include "net/request_address.h"
#include "net/utf8_decode.h"

namespace quenlow {

std::string RetryingFetcher::get_html(std::string_view url) {
  const std::string address = request_address(url);
  for (;;) {
    if (std::optional<std::string> body = session_.get(address)) return decode_utf8(*body);
    console_.print_line({msg::REQUEST_FAILED});
    pause_.pause_ms(RETRY_PAUSE_MS);
  }
}

}  // namespace quenlow

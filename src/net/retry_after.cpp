#include "net/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "text/ascii_text.h"

namespace quenlow {
namespace {

// An HTTP date, read by curl (which reads every form the protocol has had), as
// seconds since 1970 UTC; none when curl cannot read it.
std::optional<std::int64_t> http_date(std::string_view text) {
  const std::string date(text);
  const time_t seconds = curl_getdate(date.c_str(), nullptr);
  if (seconds == -1) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::optional<int> retry_after_wait_ms(long status, const std::optional<std::string_view>& header,
                                       std::int64_t now_unix_seconds, int usual_ms) {
  if ((status != 429 && status != 503) || !header) return std::nullopt;
  const std::string_view value = trim_blanks(*header);
  constexpr std::int64_t MAX_S = MAX_RETRY_AFTER_MS / 1000;
  std::optional<std::int64_t> seconds;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (!value.empty() && end == value.data() + value.size()) {
    // Digits alone, however many: past the longest wait they all mean it.
    const bool beyond = error != std::errc() || number > static_cast<std::uint64_t>(MAX_S);
    seconds = beyond ? MAX_S + 1 : static_cast<std::int64_t>(number);
  } else if (std::optional<std::int64_t> date = http_date(value)) {
    seconds = std::clamp<std::int64_t>(*date - now_unix_seconds, 0, MAX_S);
  }
  if (!seconds) return usual_ms;
  const int asked_ms = static_cast<int>(std::min(*seconds, MAX_S) * 1000);
  return std::clamp(asked_ms, std::min(usual_ms, MAX_RETRY_AFTER_MS), MAX_RETRY_AFTER_MS);
}

}  // namespace quenlow

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenlow {

// The longest wait a site's Retry-After gets; a longer one is cut to this.
inline constexpr int MAX_RETRY_AFTER_MS = 10 * 60 * 1000;

// How long to wait before asking again when a response says the site is busy
// (429 or 503 with Retry-After: seconds, or an HTTP date compared with
// now_unix_seconds). Never less than usual_ms, the pause after any failed
// attempt: a site asking for no wait (or a date already past, as a clock
// ahead of the server's reads it) would otherwise be asked again at once, in
// a tight loop. An unreadable value waits usual_ms too. No value when the
// response is no such answer: it is then a page like any other.
std::optional<int> retry_after_wait_ms(long status, const std::optional<std::string_view>& header,
                                       std::int64_t now_unix_seconds, int usual_ms);

}  // namespace quenlow

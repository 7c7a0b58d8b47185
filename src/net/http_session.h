#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/failure.h"

namespace quenlow {

// The most text one page may give, counted after content decoding and after
// UTF-8 decoding (a byte that is not UTF-8 becomes three): chapter pages are
// tens of KB and the largest tables of contents a few MB. A larger answer
// comes back with no text, so no page can take more memory than this.
inline constexpr std::size_t MAX_PAGE_TEXT = std::size_t{8} << 20;

// The most the site's cookies may take, as curl keeps them: past it, those curl
// has not sent back to the site are dropped first.
inline constexpr std::size_t MAX_COOKIE_JAR = std::size_t{1} << 20;

// The request headers, the same on every platform.
inline constexpr std::string_view ACCEPT_HEADER = "text/html,application/xhtml+xml,*/*;q=0.8";
inline constexpr std::string_view ACCEPT_LANGUAGE_HEADER = "zh-CN,zh;q=0.9";
std::string user_agent();

struct HttpResponse {
  std::string text;  // the body as valid UTF-8, whatever the status
  long status = 0;
  // The last response's Retry-After header as sent, when it had one.
  std::optional<std::string> retry_after;
  bool too_large = false;  // more than MAX_PAGE_TEXT: no text
  // The address the answer came from, after the redirects curl followed
  // (CURLINFO_EFFECTIVE_URL); empty: the address asked for.
  std::string url{};
  // Cookies the site set were dropped to keep the jar within its bound, since
  // the last response.
  bool cookies_dropped = false;
};

// An attempt's time limits, in seconds.
inline constexpr int FIRST_WAIT_S = 5;
inline constexpr int MAX_WAIT_S = 40;

// Once an answer's body has begun, an attempt that keeps coming goes on
// however long it takes, unless it brings fewer than SLOW_MIN_BYTES (as sent)
// in the last window of seconds: at first SLOW_WINDOW_S, some 50 bytes a
// second, far below the few hundred of a poor mobile line, far above a site
// that sends a few bytes a second to hold the attempt. After each attempt cut
// so, the next one's window is twice as long, up to MAX_SLOW_WINDOW_S, where
// the floor is a byte a second: so any page that keeps coming faster than
// that is fetched in the end. Until the body begins, and for a trickle slower
// than a byte a second, the wait for data is the rule. A redirect's body,
// which curl reads before it follows, is held to the same floor.
inline constexpr int SLOW_WINDOW_S = 20;
inline constexpr long SLOW_MIN_BYTES = 1024;
inline constexpr int MAX_SLOW_WINDOW_S = 1024;

struct AttemptLimits {
  int wait_s = FIRST_WAIT_S;  // for the connection, and for data at any point
  int slow_window_s = SLOW_WINDOW_S;
};

// The longest address the session sends: real ones are a few hundred bytes;
// curl sends no more than the first 128 KiB of a longer one and then waits.
inline constexpr std::size_t MAX_ADDRESS = 32 * 1024;

// A response, or why there is none.
struct HttpResult {
  std::optional<HttpResponse> response;
  Failure failure;  // when there is no response
};

// One HTTP client session for the run: connections and cookies carry over
// between requests. Only HTTPS, verified against the trusted root certificates.
class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // The response to a GET, whatever its status, with no text when it holds more
  // than MAX_PAGE_TEXT; none when the request failed (connection, TLS,
  // time-out, redirect loop...), with the kind of failure.
  virtual HttpResult get(const std::string& url, const AttemptLimits& limits) = 0;
};

// The platform's session, trusting only the root certificates in ca_pem (the
// program passes the list built into it) or, with none, the system's roots; its
// cookies trimmed once they take more than cookie_jar_limit. Cheap to make:
// the client starts on the first request.
std::unique_ptr<HttpSession> make_http_session(std::optional<std::string_view> ca_pem,
                                               std::size_t cookie_jar_limit = MAX_COOKIE_JAR);

}  // namespace quenlow

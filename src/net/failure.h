#pragma once

namespace quenlow {

// Why an attempt failed, as far as the reader can act on it. Worded only at
// the console's edge.
enum class FailureKind {
  certificate,             // not trusted, expired, or for another name
  secure_connection,       // the TLS handshake itself failed
  host_not_found,          // the name did not resolve
  refused,                 // nothing listens, or a firewall said no
  timed_out,               // no connection or no data within the wait
  too_slow,                // the page came in below the rate floor
  redirect_to_http,        // the site sent us to an unencrypted address
  redirect_to_other_site,  // the site sent us elsewhere, and that failed
  bad_response,            // cut short, malformed
  busy,                    // 429 or 503 with a wait asked for
  proxy_unreachable,
  proxy_refused,
  proxy_password,
  proxy_certificate,        // an https:// proxy whose own certificate is not trusted
  proxy_bad_response,       // the proxy's own answer (SOCKS) was cut short or malformed
  proxy_cannot_reach_site,  // the proxy answered CONNECT with a server error
  // The site's own answers, as redirect_to_http is: the same however often
  // they are asked (is_site_answer).
  redirect_loop,             // more redirects than curl follows
  redirect_to_other_scheme,  // to javascript:, data:, ftp: ... anything but https and http
  headers_too_large,         // more response headers, or a longer line, than curl takes
  bad_address,               // an address curl cannot read: the one asked, or a Location
  address_too_long,          // longer than MAX_ADDRESS: never sent
  other,
};

struct Failure {
  FailureKind kind = FailureKind::other;
  // timed_out: how long the attempt waited; too_slow: the window the rate is
  // measured over; busy: how long we will wait.
  int seconds = 0;
  int code = 0;  // other: the engine's error number, for whoever helps the reader
  // certificate, secure_connection, refused, timed_out, bad_response: a proxy
  // was set, and what the engine saw cannot tell whether it or the site failed.
  bool or_proxy = false;
  bool operator==(const Failure&) const = default;
};

// Attempts at one page that a site's answer of the kinds below gets before
// the fetcher gives up on it, as a page without its text gets.
inline constexpr int SITE_ANSWER_ATTEMPTS = 3;

// A failure that is the site's answer rather than the network's: asking again
// gets the same, so the fetcher gives up on the page after SITE_ANSWER_ATTEMPTS.
constexpr bool is_site_answer(FailureKind kind) {
  switch (kind) {
    case FailureKind::redirect_to_http:
    case FailureKind::redirect_loop:
    case FailureKind::redirect_to_other_scheme:
    case FailureKind::headers_too_large:
    case FailureKind::bad_address:
    case FailureKind::address_too_long:
      return true;
    default:
      return false;
  }
}

}  // namespace quenlow

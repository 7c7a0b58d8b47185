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
  bad_response,            // cut short, malformed, no status line
  busy,                    // 429 or 503: the wait asked for, or the usual pause
  server_error,            // any other 5xx: code is the status
  proxy_unreachable,
  proxy_refused,
  proxy_password,
  proxy_certificate,        // an https:// proxy whose own certificate is not trusted
  proxy_bad_response,       // the proxy's own answer (SOCKS) was cut short or malformed
  proxy_cannot_reach_site,  // the proxy answered CONNECT with a server error
  // The site's own wrong answers, as redirect_to_http is: they may pass, as
  // during a deploy, or last.
  redirect_loop,             // more redirects than curl follows
  redirect_to_other_scheme,  // to javascript:, data:, ftp: ... anything but https and http
  headers_too_large,         // more response headers, or a longer line, than curl takes
  bad_location,              // a Location curl cannot read
  // Addresses that cannot be sent: nothing reached the site.
  bad_address,       // the address asked, which curl cannot read
  address_too_long,  // longer than MAX_ADDRESS
  other,
};

struct Failure {
  FailureKind kind = FailureKind::other;
  // timed_out: how long the attempt waited; too_slow: the window the rate is
  // measured over; busy: how long we will wait.
  int seconds = 0;
  // other: the engine's error number, for whoever helps the reader;
  // server_error: the status.
  int code = 0;
  // certificate, secure_connection, refused, timed_out, bad_response: a proxy
  // was set, and what the engine saw cannot tell whether it or the site failed.
  bool or_proxy = false;
  bool operator==(const Failure&) const = default;
};

}  // namespace quenlow

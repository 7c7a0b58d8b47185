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
  too_slow,                // the whole attempt passed its overall limit
  redirect_to_http,        // the site sent us to an unencrypted address
  redirect_to_other_site,  // the site sent us elsewhere, and that failed
  bad_response,            // cut short, malformed, headers too large, redirect loop
  busy,                    // 429 or 503 with a wait asked for
  proxy_unreachable,
  proxy_refused,
  proxy_password,
  proxy_certificate,   // an https:// proxy whose own certificate is not trusted
  proxy_bad_response,  // the proxy's own answer (SOCKS) was cut short or malformed
  other,
};

struct Failure {
  FailureKind kind = FailureKind::other;
  // timed_out / too_slow: how long the attempt waited; busy: how long we will wait.
  int seconds = 0;
  int code = 0;  // other: the engine's error number, for whoever helps the reader
  // certificate, secure_connection, refused, timed_out, bad_response: a proxy
  // was set, and what the engine saw cannot tell whether it or the site failed.
  bool or_proxy = false;
  bool operator==(const Failure&) const = default;
};

}  // namespace quenlow

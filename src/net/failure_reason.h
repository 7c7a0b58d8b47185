#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace quenlow {

// Why an attempt failed, as far as the reader can act on it.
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
  other,
};

struct Failure {
  FailureKind kind = FailureKind::other;
  // timed_out / too_slow: how long the attempt waited; busy: how long we will wait.
  int seconds = 0;
  int code = 0;  // other: the engine's error number, for whoever helps the reader
  bool operator==(const Failure&) const = default;
};

// What curl reported about a failed transfer.
struct TransferOutcome {
  CURLcode code = CURLE_OK;
  long proxy_connect_code = 0;  // CURLINFO_HTTP_CONNECTCODE: the proxy's answer to CONNECT
  bool via_proxy = false;
  // The address the transfer had reached when it failed differs from the one asked.
  bool left_for_http = false;
  bool left_for_other_site = false;
  double elapsed_s = 0;  // from the start of the request
  int wait_s = 0;        // the attempt's wait for connection and for data
  int overall_s = 0;     // the attempt's overall limit
};

Failure classify_transfer(const TransferOutcome& outcome);

// Whether a redirect chain from `asked` ended on an http:// address, or on
// another host or port; both absolute addresses.
bool is_http_address(std::string_view url);
bool same_site(std::string_view asked, std::string_view reached);

// The reason as shown after "原因：".
std::string failure_reason(const Failure& failure);

}  // namespace quenlow

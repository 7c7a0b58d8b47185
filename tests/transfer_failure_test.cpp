/*
 * Builds TransferOutcome records by hand, with no network transfer, and checks which Failure
 * classify_transfer makes of each. outcome() supplies a record holding a curl code and a wait, the
 * with lambda alters a copy of it for rows that need more evidence, and the loop at the end runs
 * the whole table. The same curl code stands in several rows with different results, so the table
 * fixes when redirect flags, header size or proxy fields decide the answer and not the code.
 */
#include "net/transfer_failure.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

// Sets just the code and the wait. The other fields keep the values a new TransferOutcome starts
// with, and rows built from this alone depend on those being the plain case: no redirect, no
// proxy.
TransferOutcome outcome(CURLcode code) {
  TransferOutcome o;
  o.code = code;
  // Not zero, so that a wait passed on shows up in the result. Rows for time-outs expect this 5
  // back, while a row such as {refused, 0, 0, true} expects 0 although its record carries 5 too.
  o.wait_s = 5;
  return o;
}

TEST(TransferFailure, EachEngineFailureHasItsKind) {
  // Lets a row state just what differs from outcome(code). Each call makes a new record and
  // returns it by value, so a change made for one row cannot reach another.
  auto with = [](CURLcode code, auto change) {
    TransferOutcome o = outcome(code);
    // The callable has to take its argument by reference, as the rows do with auto&. With a plain
    // auto it would change a copy, and the row would silently test the unaltered record.
    change(o);
    return o;
  };
  // The Failure values are written by position: the kind, the seconds waited, curl's code for the
  // kind other, and true where the proxy is to be named as well. Trailing values left out keep
  // their defaults. So {timed_out, 5, 0, true} is a wait of 5 seconds with the proxy named, and
  // {timed_out, 5} is the same wait without it.
  const struct {
    const char* what;
    TransferOutcome outcome;
    Failure failure;
  } cases[] = {
      {"untrusted certificate",
       outcome(CURLE_PEER_FAILED_VERIFICATION),
       {FailureKind::certificate}},
      {"issuer", outcome(CURLE_SSL_ISSUER_ERROR), {FailureKind::certificate}},
      {"handshake", outcome(CURLE_SSL_CONNECT_ERROR), {FailureKind::secure_connection}},
      {"host not found", outcome(CURLE_COULDNT_RESOLVE_HOST), {FailureKind::host_not_found}},
      {"refused", outcome(CURLE_COULDNT_CONNECT), {FailureKind::refused}},
      {"no answer within the wait", outcome(CURLE_OPERATION_TIMEDOUT), {FailureKind::timed_out, 5}},
      {"a longer wait",
       with(CURLE_OPERATION_TIMEDOUT, [](auto& o) { o.wait_s = 40; }),
       {FailureKind::timed_out, 40}},
      {"redirect to http",
       with(CURLE_UNSUPPORTED_PROTOCOL,
            [](auto& o) { o.redirecting = o.left_for_http = o.left_for_other_site = true; }),
       {FailureKind::redirect_to_http}},
      // curl reads no address from javascript: or data:, and an ftp: one it
      // reads is another site: the scheme is the answer either way.
      {"redirect to javascript:",
       with(CURLE_UNSUPPORTED_PROTOCOL, [](auto& o) { o.redirecting = true; }),
       {FailureKind::redirect_to_other_scheme}},
      {"redirect to ftp:",
       with(CURLE_UNSUPPORTED_PROTOCOL,
            [](auto& o) { o.redirecting = o.left_for_other_site = true; }),
       {FailureKind::redirect_to_other_scheme}},
      // The same code with no redirect under way: an answer without a status
      // line (HTTP/0.9 to curl), first or after a redirect was followed.
      {"no status line", outcome(CURLE_UNSUPPORTED_PROTOCOL), {FailureKind::bad_response}},
      {"no status line after a redirect to another site",
       with(CURLE_UNSUPPORTED_PROTOCOL, [](auto& o) { o.left_for_other_site = true; }),
       {FailureKind::bad_response}},
      {"redirect to another site whose certificate fails",
       with(CURLE_PEER_FAILED_VERIFICATION, [](auto& o) { o.left_for_other_site = true; }),
       {FailureKind::redirect_to_other_site}},
      {"redirect to another site that times out",
       with(CURLE_OPERATION_TIMEDOUT, [](auto& o) { o.left_for_other_site = true; }),
       {FailureKind::timed_out, 5}},
      {"redirect loop", outcome(CURLE_TOO_MANY_REDIRECTS), {FailureKind::redirect_loop}},
      {"redirect loop through another site",
       with(CURLE_TOO_MANY_REDIRECTS, [](auto& o) { o.left_for_other_site = true; }),
       {FailureKind::redirect_loop}},
      {"a Location curl cannot read",
       with(CURLE_URL_MALFORMAT, [](auto& o) { o.redirecting = true; }),
       {FailureKind::bad_location}},
      {"an address asked that curl cannot read",
       outcome(CURLE_URL_MALFORMAT),
       {FailureKind::bad_address}},
      {"cut short", outcome(CURLE_PARTIAL_FILE), {FailureKind::bad_response}},
      {"closed without an answer", outcome(CURLE_GOT_NOTHING), {FailureKind::bad_response}},
      {"reset", outcome(CURLE_RECV_ERROR), {FailureKind::bad_response}},
      {"reset after headers at curl's bound",
       with(CURLE_RECV_ERROR, [](auto& o) { o.header_size = CURL_RESPONSE_HEADERS_MAX; }),
       {FailureKind::bad_response}},
      {"malformed", outcome(CURLE_WEIRD_SERVER_REPLY), {FailureKind::bad_response}},
      {"a header line too long", outcome(CURLE_OUT_OF_MEMORY), {FailureKind::headers_too_large}},
      {"headers past curl's bound",
       with(CURLE_RECV_ERROR, [](auto& o) { o.header_size = CURL_RESPONSE_HEADERS_MAX + 1; }),
       {FailureKind::headers_too_large}},
      {"headers too large after a redirect to another site",
       with(CURLE_OUT_OF_MEMORY, [](auto& o) { o.left_for_other_site = true; }),
       {FailureKind::headers_too_large}},
      {"bad encoding", outcome(CURLE_BAD_CONTENT_ENCODING), {FailureKind::bad_response}},
      {"proxy name not found",
       outcome(CURLE_COULDNT_RESOLVE_PROXY),
       {FailureKind::proxy_unreachable}},
      {"proxy wants a password",
       with(CURLE_RECV_ERROR,
            [](auto& o) {
              // CURLE_RECV_ERROR alone is bad_response, as in the row "reset". The status the
              // proxy gave to CONNECT is more exact and wins: 407 asks for credentials.
              o.proxy_set = true;
              o.proxy_connect_code = 407;
            }),
       {FailureKind::proxy_password}},
      {"proxy refused the tunnel",
       with(CURLE_RECV_ERROR,
            [](auto& o) {
              // Same curl code as for 407, but another status: the proxy answered and said no, so
              // a password is not what is wanted.
              o.proxy_set = true;
              o.proxy_connect_code = 403;
            }),
       {FailureKind::proxy_refused}},
      {"proxy answered CONNECT with a redirect",
       with(CURLE_RECV_ERROR,
            [](auto& o) {
              // A redirect in answer to CONNECT counts as the proxy's refusal. It must not turn
              // into one of the redirect kinds, which speak of the site's own answers.
              o.proxy_set = true;
              o.proxy_connect_code = 302;
            }),
       {FailureKind::proxy_refused}},
      {"proxy could not reach the site",
       with(CURLE_COULDNT_CONNECT,
            [](auto& o) {
              // Without the status this code would give refused, as if the site had turned the
              // connection down. The 500 shows that the proxy was reached and that the way beyond
              // it failed.
              o.proxy_set = true;
              o.proxy_connect_code = 500;
            }),
       {FailureKind::proxy_cannot_reach_site}},
      {"proxy's gateway time-out",
       with(CURLE_RECV_ERROR,
            [](auto& o) {
              // Pairs a 5xx status with the curl code of the 403 row. The result matches the 500
              // row, so the status makes the difference here and not the curl code.
              o.proxy_set = true;
              o.proxy_connect_code = 504;
            }),
       {FailureKind::proxy_cannot_reach_site}},
      {"SOCKS: no password given",
       with(CURLE_PROXY, [](auto& o) { o.proxy_error = CURLPX_NO_AUTH; }),
       {FailureKind::proxy_password}},
      {"SOCKS: wrong password",
       with(CURLE_PROXY, [](auto& o) { o.proxy_error = CURLPX_USER_REJECTED; }),
       {FailureKind::proxy_password}},
      {"SOCKS: not allowed",
       with(CURLE_PROXY, [](auto& o) { o.proxy_error = CURLPX_REPLY_NOT_ALLOWED; }),
       {FailureKind::proxy_refused}},
      {"SOCKS: closed",
       with(CURLE_PROXY, [](auto& o) { o.proxy_error = CURLPX_CLOSED; }),
       {FailureKind::proxy_bad_response}},
      {"SOCKS: the site refused the proxy",
       with(CURLE_PROXY, [](auto& o) { o.proxy_error = CURLPX_REPLY_CONNECTION_REFUSED; }),
       {FailureKind::refused}},
      {"SOCKS: the proxy found no such host",
       with(CURLE_PROXY, [](auto& o) { o.proxy_error = CURLPX_RESOLVE_HOST; }),
       {FailureKind::host_not_found}},
      {"https:// proxy's own certificate",
       with(CURLE_PEER_FAILED_VERIFICATION,
            [](auto& o) {
              // Two signs point at the proxy: a nonzero verify result of its own, and a connection
              // to port 3128 where the site's is 443. With neither of them, the row "a certificate
              // that fails, a proxy set" expects the kind certificate and the proxy named beside
              // it.
              o.proxy_set = true;
              o.proxy_ssl_verify = 19;
              o.connected_port = 3128;
              o.site_port = 443;
            }),
       {FailureKind::proxy_certificate}},
      // The tunnel was up: the certificate is the site's, whoever forged it.
      {"the site's certificate through a proxy",
       with(CURLE_PEER_FAILED_VERIFICATION,
            [](auto& o) {
              o.proxy_set = true;
              o.proxy_connect_code = 200;
              // The ports differ just as in the row before, 3128 against 443, so a port mismatch
              // must not be enough to blame the proxy. Once the tunnel is up, the handshake that
              // fails is the one with the site, and the proxy is not named.
              o.tunnel_up = true;
              o.connected_port = 3128;
              o.site_port = 443;
            }),
       {FailureKind::certificate}},
      // A proxy set, the way to the site not known to be open: both are named.
      {"refused, a proxy set",
       with(CURLE_COULDNT_CONNECT, [](auto& o) { o.proxy_set = true; }),
       {FailureKind::refused, 0, 0, true}},
      {"no answer to CONNECT",
       with(CURLE_OPERATION_TIMEDOUT,
            [](auto& o) {
              // The connection got as far as the proxy's port, with no CONNECT status and no
              // tunnel. Either side may be the silent one, so the wait is reported with the proxy
              // flag set.
              o.proxy_set = true;
              o.connected_port = 3128;
              o.site_port = 443;
            }),
       {FailureKind::timed_out, 5, 0, true}},
      {"garbage for CONNECT",
       with(CURLE_RECV_ERROR, [](auto& o) { o.proxy_set = true; }),
       {FailureKind::bad_response, 0, 0, true}},
      {"a handshake that fails, a proxy set",
       with(CURLE_SSL_CONNECT_ERROR, [](auto& o) { o.proxy_set = true; }),
       {FailureKind::secure_connection, 0, 0, true}},
      {"a certificate that fails, a proxy set",
       with(CURLE_PEER_FAILED_VERIFICATION, [](auto& o) { o.proxy_set = true; }),
       {FailureKind::certificate, 0, 0, true}},
      {"a time-out through an open tunnel",
       with(CURLE_OPERATION_TIMEDOUT,
            [](auto& o) {
              // Differs from the row "no answer to CONNECT" in that the tunnel is open: the proxy
              // has done its part, so the flag stays off and the wait of 5 is kept.
              o.proxy_set = true;
              o.tunnel_up = true;
            }),
       {FailureKind::timed_out, 5}},
      // The site's own answer, a proxy set or not: it came through.
      {"redirect loop, a proxy set",
       with(CURLE_TOO_MANY_REDIRECTS, [](auto& o) { o.proxy_set = true; }),
       {FailureKind::redirect_loop}},
      {"anything else keeps curl's code",
       outcome(CURLE_FILESIZE_EXCEEDED),
       {FailureKind::other, 0, CURLE_FILESIZE_EXCEEDED}},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message. The trace ends with each pass of the loop, and
    // EXPECT_EQ lets the remaining rows run after a mismatch.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classify_transfer(c.outcome), c.failure);
  }
}

}  // namespace
}  // namespace quenlow

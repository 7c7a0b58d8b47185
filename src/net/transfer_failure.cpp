#include "net/transfer_failure.h"

#include <optional>

#include "net/url.h"

namespace quenlow {
namespace {

bool is_certificate_error(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

bool is_bad_response(CURLcode code) {
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

// A SOCKS proxy's own account of its failure.
Failure socks_failure(long proxy_error) {
  switch (proxy_error) {
    case CURLPX_NO_AUTH:
    case CURLPX_USER_REJECTED:
    case CURLPX_LONG_USER:
    case CURLPX_LONG_PASSWD:
      return {FailureKind::proxy_password};
    // The proxy was willing, the site was not to be had.
    case CURLPX_RESOLVE_HOST:
      return {FailureKind::host_not_found};
    case CURLPX_REPLY_CONNECTION_REFUSED:
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_TTL_EXPIRED:
      return {FailureKind::refused};
    case CURLPX_BAD_ADDRESS_TYPE:
    case CURLPX_BAD_VERSION:
    case CURLPX_CLOSED:
    case CURLPX_RECV_ADDRESS:
    case CURLPX_RECV_AUTH:
    case CURLPX_RECV_CONNECT:
    case CURLPX_RECV_REQACK:
    case CURLPX_REPLY_UNASSIGNED:
    case CURLPX_SEND_AUTH:
    case CURLPX_SEND_CONNECT:
    case CURLPX_SEND_REQUEST:
      return {FailureKind::proxy_bad_response};
    default:
      return {FailureKind::proxy_refused};
  }
}

// curl results that mean one thing while a redirect is followed and another
// otherwise: classified by what happened, not by the number alone.
struct ReusedCode {
  CURLcode code;
  FailureKind redirecting;
  FailureKind otherwise;
};
constexpr ReusedCode REUSED_CODES[] = {
    // A scheme curl may not follow, whether it could read the address (ftp:)
    // or not (javascript:, data:); without a redirect, an answer with no
    // status line (curl calls it HTTP/0.9): a server restarting, a broken box
    // in between.
    {CURLE_UNSUPPORTED_PROTOCOL, FailureKind::redirect_to_other_scheme, FailureKind::bad_response},
    // A Location curl cannot read; without a redirect, the address asked.
    {CURLE_URL_MALFORMAT, FailureKind::bad_location, FailureKind::bad_address},
};

// What the site answered wrongly, wherever in the chain it came, or an
// address that cannot be sent: none when the failure may be the network's.
std::optional<FailureKind> site_answer(const TransferOutcome& outcome) {
  for (const ReusedCode& reused : REUSED_CODES) {
    if (outcome.code != reused.code) continue;
    if (!outcome.redirecting) return reused.otherwise;
    return outcome.left_for_http ? FailureKind::redirect_to_http : reused.redirecting;
  }
  switch (outcome.code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::redirect_loop;
    // This curl rejects one header line over its limit as "out of memory".
    case CURLE_OUT_OF_MEMORY:
      return FailureKind::headers_too_large;
    // And all of them over theirs as a receive error, as it does a reset.
    case CURLE_RECV_ERROR:
      if (outcome.header_size > CURL_RESPONSE_HEADERS_MAX) return FailureKind::headers_too_large;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The failure as the site's, from curl's result code.
Failure site_failure(const TransferOutcome& outcome) {
  const CURLcode code = outcome.code;
  if (const std::optional<FailureKind> answer = site_answer(outcome)) return {*answer};
  if (outcome.left_for_http) return {FailureKind::redirect_to_http};
  // The attempt has no overall limit: a time-out is always a wait.
  if (code == CURLE_OPERATION_TIMEDOUT) return {FailureKind::timed_out, outcome.wait_s};
  if (outcome.left_for_other_site) return {FailureKind::redirect_to_other_site};
  if (is_certificate_error(code)) return {FailureKind::certificate};
  if (code == CURLE_SSL_CONNECT_ERROR) return {FailureKind::secure_connection};
  if (code == CURLE_COULDNT_RESOLVE_HOST) return {FailureKind::host_not_found};
  if (code == CURLE_COULDNT_CONNECT) return {FailureKind::refused};
  if (is_bad_response(code)) return {FailureKind::bad_response};
  return {FailureKind::other, 0, static_cast<int>(code)};
}

}  // namespace

Failure classify_transfer(const TransferOutcome& outcome) {
  const CURLcode code = outcome.code;
  // What only the proxy can have said.
  if (code == CURLE_COULDNT_RESOLVE_PROXY) return {FailureKind::proxy_unreachable};
  if (outcome.proxy_connect_code == 407) return {FailureKind::proxy_password};
  // A server error is the proxy's word that it could not reach the site
  // (tinyproxy: "500 Unable to connect"), which may be down or out of its reach.
  if (outcome.proxy_connect_code >= 500) return {FailureKind::proxy_cannot_reach_site};
  if (outcome.proxy_connect_code >= 300) return {FailureKind::proxy_refused};
  if (code == CURLE_PROXY) return socks_failure(outcome.proxy_error);
  if (is_certificate_error(code) && outcome.proxy_ssl_verify != 0 &&
      outcome.connected_port != outcome.site_port) {
    return {FailureKind::proxy_certificate};
  }
  Failure failure = site_failure(outcome);
  // curl 7.88 does not say whether a proxy was used for this address (no_proxy
  // is its call), nor, through SOCKS or before a CONNECT is answered, whether a
  // failure came before the way to the site was open: a connection refused, a
  // wait with no answer, a broken answer or handshake. The reason then names
  // both, so that it is true either way.
  switch (failure.kind) {
    case FailureKind::certificate:
    case FailureKind::secure_connection:
    case FailureKind::refused:
    case FailureKind::timed_out:
    case FailureKind::bad_response:
      failure.or_proxy = outcome.proxy_set && !outcome.tunnel_up;
      break;
    default:
      break;
  }
  return failure;
}

}  // namespace quenlow

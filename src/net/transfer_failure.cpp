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
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    // This curl rejects a header line over its limit with "out of memory".
    case CURLE_OUT_OF_MEMORY:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_http_address(std::string_view url) {
  const std::optional<UrlSite> site = url_site(url);
  return site && site->scheme == "http";
}

Failure classify_transfer(const TransferOutcome& outcome) {
  const CURLcode code = outcome.code;
  if (code == CURLE_COULDNT_RESOLVE_PROXY) return {FailureKind::proxy_unreachable};
  if (outcome.proxy_connect_code == 407) return {FailureKind::proxy_password};
  if (code == CURLE_PROXY || outcome.proxy_connect_code >= 300) {
    return {FailureKind::proxy_refused};
  }
  if (outcome.via_proxy && code == CURLE_COULDNT_CONNECT) return {FailureKind::proxy_unreachable};
  if (outcome.left_for_http) return {FailureKind::redirect_to_http};
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // curl says only "timed out": the clock tells the overall limit from a wait.
    if (outcome.elapsed_s >= outcome.overall_s - 0.5) {
      return {FailureKind::too_slow, outcome.overall_s};
    }
    return {FailureKind::timed_out, outcome.wait_s};
  }
  if (outcome.left_for_other_site) return {FailureKind::redirect_to_other_site};
  if (is_certificate_error(code)) return {FailureKind::certificate};
  if (code == CURLE_SSL_CONNECT_ERROR) return {FailureKind::secure_connection};
  if (code == CURLE_COULDNT_RESOLVE_HOST) return {FailureKind::host_not_found};
  if (code == CURLE_COULDNT_CONNECT) return {FailureKind::refused};
  if (is_bad_response(code)) return {FailureKind::bad_response};
  return {FailureKind::other, 0, static_cast<int>(code)};
}

}  // namespace quenlow

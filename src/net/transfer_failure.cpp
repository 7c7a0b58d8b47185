#include "net/transfer_failure.h"

#include <optional>
#include <string>

#include "net/proxy_rules.h"

namespace quenlow {
namespace {

// The scheme, host and port, the default port written out: what tells one
// site from another. Empty when the address cannot be read.
std::string site_of(std::string_view url) {
  const std::optional<HostPort> target = host_and_port(url);
  if (!target) return {};
  std::string scheme(url.substr(0, url.find("://")));
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return scheme + "://" + target->host + ":" + std::to_string(target->port);
}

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

bool is_http_address(std::string_view url) { return site_of(url).starts_with("http://"); }

bool same_site(std::string_view asked, std::string_view reached) {
  return site_of(asked) == site_of(reached);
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

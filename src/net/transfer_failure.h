#pragma once

#include <curl/curl.h>

#include <string_view>

#include "net/failure.h"

namespace quenlow {

// The most response headers curl 7.88 takes for one transfer, redirects
// included (its MAX_HTTP_RESP_HEADER_SIZE): past it the transfer fails as a
// receive error.
inline constexpr long CURL_RESPONSE_HEADERS_MAX = 300 * 1024;

// What curl reported about a failed transfer.
struct TransferOutcome {
  CURLcode code = CURLE_OK;
  long proxy_connect_code = 0;  // CURLINFO_HTTP_CONNECTCODE: the proxy's answer to CONNECT
  long proxy_error = 0;         // CURLINFO_PROXY_ERROR: a CURLproxycode, for SOCKS
  long proxy_ssl_verify = 0;    // CURLINFO_PROXY_SSL_VERIFYRESULT: an https:// proxy's certificate
  // A proxy may carry the request: one is set, for curl to apply with its own rules.
  bool proxy_set = false;
  // The way to the site was open: a CONNECT answered 2xx, or the site's own
  // TLS handshake done (CURLINFO_APPCONNECT_TIME).
  bool tunnel_up = false;
  long connected_port = 0;  // CURLINFO_PRIMARY_PORT: 0 when no connection was made
  long site_port = 0;       // of the address that failed
  // The address the transfer had reached when it failed differs from the one asked.
  bool left_for_http = false;
  bool left_for_other_site = false;
  // A redirect's answer had come and no request had yet gone to where it led:
  // the failure came while curl followed it.
  bool redirecting = false;
  long header_size = 0;  // CURLINFO_HEADER_SIZE: the response headers of the chain
  int wait_s = 0;        // the attempt's wait for connection and for data
};

Failure classify_transfer(const TransferOutcome& outcome);

}  // namespace quenlow

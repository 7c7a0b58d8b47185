#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "net/http_session.h"

namespace quenlow {
namespace {

constexpr long CONNECT_TIMEOUT_S = 5;
// No data at all for this long fails the attempt; a slow but moving transfer goes on.
constexpr long STALL_TIMEOUT_S = 5;
constexpr long MAX_REDIRECTS = 10;
constexpr std::size_t MAX_BODY_BYTES = std::size_t{64} << 20;

// Bytes after content decoding, so a compressed bomb is caught too.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* body = static_cast<std::string*>(userdata);
  const std::size_t bytes = size * count;
  if (bytes > MAX_BODY_BYTES - body->size()) return 0;  // makes curl fail the transfer
  body->append(data, bytes);
  return bytes;
}

// A TLS backend that reads no CA folder (Schannel) refuses CURLOPT_CAPATH: it has
// none to clear.
bool cleared_or_unknown(CURLcode result) {
  return result == CURLE_OK || result == CURLE_NOT_BUILT_IN;
}

bool init_curl_once() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

class CurlSession : public HttpSession {
 public:
  explicit CurlSession(std::string_view ca_pem) : ca_pem_(ca_pem) {}
  ~CurlSession() override {
    if (handle_) curl_easy_cleanup(handle_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  std::optional<std::string> get(const std::string& url) override {
    if (!handle_ && !start()) return std::nullopt;
    std::string body;
    if (curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body) != CURLE_OK) {
      return std::nullopt;
    }
    const CURLcode result = curl_easy_perform(handle_);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    if (result != CURLE_OK) return std::nullopt;
    return body;
  }

 private:
  // One handle for the run: curl keeps its connections, TLS sessions and cookies in it.
  bool start() {
    if (!init_curl_once()) return false;
    handle_ = curl_easy_init();
    if (!handle_) return false;
    curl_blob ca{ca_pem_.data(), ca_pem_.size(), CURL_BLOB_COPY};
    const bool ok =
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        // Only the given roots count: no CA file or folder of the system or the environment.
        // With a blob, Schannel's own check is off and curl verifies the chain against a
        // store of these roots alone, after the handshake and before any request byte.
        curl_easy_setopt(handle_, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
        cleared_or_unknown(curl_easy_setopt(handle_, CURLOPT_CAPATH, nullptr)) &&
        curl_easy_setopt(handle_, CURLOPT_CAINFO_BLOB, &ca) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        // Schannel checks revocation strictly by default and so fails wherever the
        // CRL and OCSP servers cannot be reached; a revoked certificate still fails.
        // OpenSSL builds check no revocation and ignore this.
        curl_easy_setopt(handle_, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK &&
        // An empty proxy name turns proxies off, whatever the environment says.
        curl_easy_setopt(handle_, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, MAX_REDIRECTS) == CURLE_OK &&
        // Empty: offer and undo every encoding this curl was built with.
        curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
        // Empty file name: cookie engine on, in memory only.
        curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, STALL_TIMEOUT_S) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collect_body) == CURLE_OK;
    if (!ok) {
      curl_easy_cleanup(handle_);
      handle_ = nullptr;
    }
    return ok;
  }

  std::string ca_pem_;
  CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpSession> make_http_session(std::string_view ca_pem) {
  return std::make_unique<CurlSession>(ca_pem);
}

}  // namespace quenlow

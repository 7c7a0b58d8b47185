#include "net/trusted_roots.h"

#include "net/system_chain.h"

namespace quenlow {
namespace {

// A TLS backend that reads no CA folder (Schannel) refuses CURLOPT_CAPATH: it has
// none to clear.
bool cleared_or_unknown(CURLcode result) {
  return result == CURLE_OK || result == CURLE_NOT_BUILT_IN;
}

}  // namespace

bool set_trusted_roots(CURL* handle, const std::optional<std::string>& pem) {
  bool ok = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            // Schannel checks revocation strictly by default and so fails wherever the
            // CRL and OCSP servers cannot be reached; a revoked certificate still fails.
            // OpenSSL builds check no revocation and ignore this.
            curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS,
                             static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK;
  if (!ok) return false;
  if (!pem) {
    // The system's roots: curl's own CA file and folder stay as the system's
    // libcurl was built (none in quenlow.exe's, where Schannel asks Windows's
    // store). The variables only curl's command line reads change nothing.
    return check_chain_with_the_system(handle);
  }
  // Only the given roots count: no CA file or folder of the system or the environment,
  // for the site and for an https:// proxy alike (curl keeps a set for each).
  // With a blob, Schannel's own check is off and curl verifies the chain against a
  // store of these roots alone, after the handshake and before any request byte.
  curl_blob roots{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_COPY};
  return curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         cleared_or_unknown(curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr)) &&
         curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr) == CURLE_OK &&
         cleared_or_unknown(curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr)) &&
         curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &roots) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L) == CURLE_OK;
}

}  // namespace quenlow

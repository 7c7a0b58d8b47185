// clang-format off
// First: curl's header brings winsock2.h, which must come before windows.h.
#include "net/system_chain.h"
#include <windows.h>
// clang-format on

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/url.h"
#include "text/wide_text_win32.h"

namespace quenlow {
namespace {

// Schannel's own check (SCH_CRED_AUTO_CRED_VALIDATION) is the one that counts on
// Windows, revocation included; this one asks Windows's chain engine again, with
// the certificates the server sent, so that no request goes to a server whose
// chain the system does not trust even where Schannel checks nothing (Wine).
struct Certificates {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  std::vector<PCCERT_CONTEXT> all;
  ~Certificates() {
    for (PCCERT_CONTEXT certificate : all) CertFreeCertificateContext(certificate);
    if (store) CertCloseStore(store, 0);
  }
};

// The certificates curl gathered from the handshake (CURLOPT_CERTINFO), in the
// order of Schannel's store.
bool read_certificates(const curl_certinfo& info, Certificates& out) {
  if (!out.store) return false;
  for (int i = 0; i < info.num_of_certs; ++i) {
    for (const curl_slist* field = info.certinfo[i]; field; field = field->next) {
      const std::string_view text = field->data;
      if (!text.starts_with("Cert:")) continue;
      const std::string pem(text.substr(5));
      DWORD size = 0;
      if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return false;
      }
      std::vector<BYTE> der(size);
      if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        return false;
      }
      PCCERT_CONTEXT added = nullptr;
      if (!CertAddEncodedCertificateToStore(out.store, X509_ASN_ENCODING, der.data(), size,
                                            CERT_STORE_ADD_ALWAYS, &added)) {
        return false;
      }
      out.all.push_back(added);
    }
  }
  return !out.all.empty();
}

// The server's own certificate: the one that issued none of the others.
PCCERT_CONTEXT leaf_of(const Certificates& certificates) {
  for (PCCERT_CONTEXT candidate : certificates.all) {
    bool issued_another = false;
    for (PCCERT_CONTEXT other : certificates.all) {
      if (other != candidate &&
          !CertCompareCertificate(X509_ASN_ENCODING, other->pCertInfo, candidate->pCertInfo) &&
          CertCompareCertificateName(X509_ASN_ENCODING, &other->pCertInfo->Issuer,
                                     &candidate->pCertInfo->Subject)) {
        issued_another = true;
        break;
      }
    }
    if (!issued_another) return candidate;
  }
  return nullptr;
}

bool system_trusts(const Certificates& certificates, const std::string& host) {
  PCCERT_CONTEXT leaf = leaf_of(certificates);
  if (!leaf) return false;
  LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf, nullptr, certificates.store, &chain_para, 0, nullptr,
                               &chain)) {
    return false;
  }
  std::wstring name = widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The chain's own status too: Wine's policy check passes a chain that ends at
  // no trusted root. No revocation was asked for here (Schannel's check has it).
  const DWORD errors = chain->TrustStatus.dwErrorStatus &
                       ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  const bool trusted =
      errors == CERT_TRUST_NO_ERROR &&
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
      status.dwError == 0;
  CertFreeCertificateChain(chain);
  return trusted;
}

// What the check knows of each handle, for the run: the connections whose
// chain passed, by socket (curl keeps a connection whose request the check
// stopped, and gathers no certificates when it uses a kept connection again:
// only one that passed may be used so), and whether it stopped the transfer
// under way.
struct HandleChecks {
  std::set<curl_socket_t> passed;
  bool refused = false;
};
std::map<CURL*, HandleChecks>& handle_checks() {
  static std::map<CURL*, HandleChecks> checks;
  return checks;
}

// Whether the request may go on the handle's connection: a new one's chain is
// asked of Windows, a kept one must have passed before.
bool chain_passes(void* handle, HandleChecks& checks) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  long new_connections = 0;
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &new_connections) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK) {
    return false;
  }
  std::set<curl_socket_t>& passed = checks.passed;
  if (new_connections == 0) return passed.contains(socket);
  passed.erase(socket);  // the number of a connection closed since
  char* url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
  const std::optional<UrlSite> target = url ? url_site(url) : std::nullopt;
  Certificates certificates;
  if (!info || !target || !read_certificates(*info, certificates) ||
      !system_trusts(certificates, std::string(without_brackets(target->host)))) {
    return false;
  }
  passed.insert(socket);
  return true;
}

// Called by curl once the connection is made, before the request is sent.
int check_before_request(void* handle, char*, char*, int, int) {
  HandleChecks& checks = handle_checks()[handle];
  if (chain_passes(handle, checks)) return CURL_PREREQFUNC_OK;
  checks.refused = true;
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

bool check_chain_with_the_system(CURL* handle) {
  handle_checks()[handle] = {};  // a new handle where an old one was
  return curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, check_before_request) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PREREQDATA, handle) == CURLE_OK;
}

// The transfer watch ends a transfer from a callback with the same code: only
// the check's own word tells them apart.
CURLcode with_chain_refusal(CURL* handle, CURLcode result) {
  const auto found = handle_checks().find(handle);
  const bool refused =
      found != handle_checks().end() && std::exchange(found->second.refused, false);
  return refused && result == CURLE_ABORTED_BY_CALLBACK ? CURLE_PEER_FAILED_VERIFICATION : result;
}

}  // namespace quenlow

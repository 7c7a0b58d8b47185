// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/wide_text_win32.h"
#include "net/http_session.h"

namespace quenlow {
namespace {

constexpr DWORD TIMEOUT_MS = 5000;
constexpr int MAX_REDIRECTS = 10;
constexpr std::size_t MAX_BODY_BYTES = std::size_t{64} << 20;

struct InternetHandle {
  explicit InternetHandle(HINTERNET h = nullptr) : handle(h) {}
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  void reset(HINTERNET h) {
    if (handle) WinHttpCloseHandle(handle);
    handle = h;
  }
  HINTERNET handle;
};

// The parts of an https:// address that a request needs.
struct Address {
  std::wstring origin;  // scheme, host and port, as written
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring target;  // path and query, never empty
};

std::optional<Address> parse_address(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return std::nullopt;
  }
  // Only HTTPS, for the first address and for every redirect.
  if (parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) return std::nullopt;
  Address address;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  const wchar_t* path = parts.lpszUrlPath ? parts.lpszUrlPath : url.c_str() + url.size();
  address.origin.assign(url.c_str(), path - url.c_str());
  if (parts.lpszUrlPath) address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment stays with the client.
  const size_t hash = address.target.find(L'#');
  if (hash != std::wstring::npos) address.target.erase(hash);
  if (address.target.empty() || address.target[0] != L'/') address.target.insert(0, 1, L'/');
  return address;
}

// The address a Location header points to, seen from the address that sent it.
std::wstring resolve_location(const Address& from, const std::wstring& location) {
  const size_t colon = location.find(L':');
  const size_t delimiter = location.find_first_of(L"/?#");
  if (colon != std::wstring::npos && colon < delimiter) return location;  // has a scheme
  if (location.starts_with(L"//")) return L"https:" + location;
  if (location.starts_with(L"/")) return from.origin + location;
  std::wstring base = from.target.substr(0, from.target.find_first_of(L"?#"));
  base.erase(base.rfind(L'/') + 1);
  if (location.starts_with(L"?")) base = from.target.substr(0, from.target.find(L'?'));
  return from.origin + base + location;
}

// Every certificate of a PEM list, in a store of its own in memory.
HCERTSTORE store_from_pem(std::string_view pem) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store) return nullptr;
  constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  for (size_t at = pem.find(BEGIN); at != std::string_view::npos; at = pem.find(BEGIN, at)) {
    const size_t end = pem.find(END, at);
    if (end == std::string_view::npos) break;
    const std::string_view block = pem.substr(at, end + END.size() - at);
    at = end + END.size();
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                       CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
  }
  return store;
}

class WinHttpSession : public HttpSession {
 public:
  explicit WinHttpSession(std::string_view ca_pem) : ca_pem_(ca_pem) {}
  ~WinHttpSession() override {
    connection_.reset(nullptr);
    session_.reset(nullptr);
    if (engine_) CertFreeCertificateChainEngine(engine_);
    if (roots_) CertCloseStore(roots_, 0);
  }
  WinHttpSession(const WinHttpSession&) = delete;
  WinHttpSession& operator=(const WinHttpSession&) = delete;

  std::optional<std::string> get(const std::string& url) override {
    if (!session_.handle && !start()) return std::nullopt;
    std::wstring current = widen(url);
    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
      const std::optional<Address> address = parse_address(current);
      if (!address) return std::nullopt;
      InternetHandle request(open_request(*address));
      if (!request.handle) return std::nullopt;
      if (!WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
          !WinHttpReceiveResponse(request.handle, nullptr) ||
          !server_is_trusted(request.handle, address->host)) {
        return std::nullopt;
      }
      std::optional<std::wstring> location = redirect_location(request.handle);
      if (!location) return read_body(request.handle);
      current = resolve_location(*address, *location);
    }
    return std::nullopt;  // redirected in a loop
  }

 private:
  // The client starts on the first request, so making a session costs nothing.
  bool start() {
    if (!roots_) roots_ = store_from_pem(ca_pem_);
    if (!roots_) return false;
    if (engine_) CertFreeCertificateChainEngine(engine_);
    engine_ = nullptr;
    // The given roots and no others anchor a chain, so both builds trust the same list.
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof(config);
    config.hExclusiveRoot = roots_;
    // Windows 7 (and Wine) know the structure only up to hExclusiveTrustedPeople.
    if (!CertCreateCertificateChainEngine(&config, &engine_)) {
      config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
      if (!CertCreateCertificateChainEngine(&config, &engine_)) return false;
    }

    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    session_.reset(session);
    // Connecting, sending and each wait for data have their own limit.
    DWORD response_timeout = TIMEOUT_MS;
    if (!WinHttpSetTimeouts(session, TIMEOUT_MS, TIMEOUT_MS, TIMEOUT_MS, TIMEOUT_MS) ||
        // The wait for the response headers has a limit of its own (90 s by default).
        !WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                          sizeof(response_timeout))) {
      session_.reset(nullptr);
      return false;
    }
    // Redirects are followed here, so that every hop's certificate is checked.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    // Older systems lack this; they then simply do not ask for compressed bodies.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));
    return true;
  }

  HINTERNET open_request(const Address& address) {
    // WinHTTP keeps the connections of the session alive; one handle per server suffices.
    if (!connection_.handle || address.host != connection_host_ ||
        address.port != connection_port_) {
      connection_.reset(WinHttpConnect(session_.handle, address.host.c_str(), address.port, 0));
      connection_host_ = address.host;
      connection_port_ = address.port;
      if (!connection_.handle) return nullptr;
    }
    HINTERNET request =
        WinHttpOpenRequest(connection_.handle, L"GET", address.target.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request) return nullptr;
    // WinHTTP would test the chain against the system's roots; the check against
    // our own roots happens in server_is_trusted, before anything of the response is used.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security)) ||
        !WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable))) {
      WinHttpCloseHandle(request);
      return nullptr;
    }
    return request;
  }

  bool server_is_trusted(HINTERNET request, const std::wstring& host) {
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof(cert);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) {
      return false;
    }
    LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof(chain_para);
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool trusted = CertGetCertificateChain(engine_, cert, nullptr, cert->hCertStore, &chain_para, 0,
                                           nullptr, &chain);
    if (trusted) {
      SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
      ssl.cbSize = sizeof(ssl);
      ssl.dwAuthType = AUTHTYPE_SERVER;
      std::wstring server_name = host;
      ssl.pwszServerName = server_name.data();
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof(policy);
      policy.pvExtraPolicyPara = &ssl;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof(status);
      // Each test on its own: Wine's SSL policy, for one, passes a partial chain.
      trusted = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR &&
                CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                status.dwError == 0 && ends_in_our_root(chain);
      CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(cert);
    return trusted;
  }

  // Where the exclusive root store is not honoured, the chain could end in a
  // system root; it must end in one of ours.
  bool ends_in_our_root(PCCERT_CHAIN_CONTEXT chain) {
    if (chain->cChain == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement == 0) return false;
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT ours =
        CertFindCertificateInStore(roots_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (!ours) return false;
    CertFreeCertificateContext(ours);
    return true;
  }

  // The target of a redirect response; no value for any other response.
  static std::optional<std::wstring> redirect_location(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
      return std::nullopt;
    }
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return std::nullopt;
    std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(location.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                             location.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    location.resize(size / sizeof(wchar_t));
    return location;
  }

  static bool has_header(HINTERNET request, DWORD header) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    return size > 0;
  }

  static std::optional<std::uint64_t> content_length(HINTERNET request) {
    wchar_t text[32];
    DWORD size = sizeof(text);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    std::uint64_t length = 0;
    for (DWORD i = 0; i < size / sizeof(wchar_t); ++i) {
      if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
      length = length * 10 + static_cast<std::uint64_t>(text[i] - L'0');
    }
    return length;
  }

  static std::optional<std::string> read_body(HINTERNET request) {
    std::string body;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) return std::nullopt;
      if (available == 0) break;
      // Counted after decompression, so a small compressed bomb fails as well.
      if (available > MAX_BODY_BYTES - body.size()) return std::nullopt;
      const size_t had = body.size();
      body.resize(had + available);
      DWORD got = 0;
      if (!WinHttpReadData(request, body.data() + had, available, &got)) return std::nullopt;
      body.resize(had + got);
      if (got == 0) break;
    }
    // A connection that closes early can look like the end of the body: the
    // length the server announced tells. A decompressed body has another length.
    const std::optional<std::uint64_t> announced = content_length(request);
    if (announced && !has_header(request, WINHTTP_QUERY_CONTENT_ENCODING) &&
        body.size() != *announced) {
      return std::nullopt;
    }
    return body;
  }

  std::string ca_pem_;
  HCERTSTORE roots_ = nullptr;
  HCERTCHAINENGINE engine_ = nullptr;
  InternetHandle session_;
  InternetHandle connection_;
  std::wstring connection_host_;
  INTERNET_PORT connection_port_ = 0;
};

}  // namespace

std::unique_ptr<HttpSession> make_http_session(std::string_view ca_pem) {
  return std::make_unique<WinHttpSession>(ca_pem);
}

}  // namespace quenlow

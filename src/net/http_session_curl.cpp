#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "net/ascii_text.h"
#include "net/cookie_jar.h"
#include "net/http_session.h"
#include "net/proxy_auth.h"
#include "net/proxy_rules.h"
#include "net/system_chain.h"
#include "net/system_proxy.h"
#include "net/transfer_failure.h"
#include "net/trusted_roots.h"
#include "net/utf8_decode.h"
#include "net/wall_clock.h"

namespace quenlow {
namespace {

constexpr long MAX_REDIRECTS = 10;

// What one transfer collects: the text decoded as it arrives, and the headers we read.
struct Transfer {
  CURL* handle = nullptr;
  std::string url;  // of this request: the cookies it sets belong there
  CookieJar* jar = nullptr;
  std::int64_t now = 0;  // seconds since 1970, for the cookies' expiry
  std::string text;
  Utf8Decoder decoder;
  std::optional<std::string> retry_after;
  bool location = false;
  bool too_large = false;
};

// A header line's value: after the name, without the blanks and the line's end.
std::string_view header_value(std::string_view line, std::size_t name_size) {
  line.remove_prefix(name_size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return trim_blanks(line);
}

// Counted after content decoding and UTF-8 decoding, so neither a compressed
// bomb nor bytes that each become three can pass the limit.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::size_t bytes = size * count;
  // A redirect's own page is never read, as a browser never shows it.
  if (transfer->location) {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) return bytes;
  }
  if (transfer->text.empty()) {
    // Room for the whole page at once when its length is known, rather than
    // a copy at every doubling; no more than the limit, whatever it says.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) {
      transfer->text.reserve(std::min(static_cast<std::size_t>(length), MAX_PAGE_TEXT));
    }
  }
  transfer->decoder.feed(std::string_view(data, bytes), transfer->text);
  if (transfer->text.size() > MAX_PAGE_TEXT) {
    transfer->too_large = true;
    return 0;  // makes curl stop the transfer
  }
  return bytes;
}

// The site's headers only (a proxy's answer to CONNECT never gets here).
// Cookies are filed as they come, as a browser files them.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {  // a new response: a 1xx came first
    transfer->retry_after.reset();
    transfer->location = false;
  } else if (starts_with_ignoring_case(line, "retry-after:")) {
    transfer->retry_after = std::string(header_value(line, 12));
  } else if (starts_with_ignoring_case(line, "location:")) {
    transfer->location = true;
  } else if (starts_with_ignoring_case(line, "set-cookie:")) {
    transfer->jar->set(header_value(line, 11), transfer->url, transfer->now);
  }
  return bytes;
}

bool init_curl_once() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

class CurlSession : public HttpSession {
 public:
  CurlSession(std::optional<std::string_view> ca_pem, const CookieLimits& cookie_limits)
      : ca_pem_(ca_pem ? std::optional<std::string>(*ca_pem) : std::nullopt),
        user_agent_(user_agent()),
        jar_(cookie_limits) {}
  ~CurlSession() override {
    if (handle_) curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Redirects are followed here rather than by curl, so that each request
  // carries the cookies of its own address, those the last answer set among them.
  HttpResult get(const std::string& url, const AttemptLimits& limits) override {
    if (!handle_ && !start()) return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    if (!use_system_proxy(url)) return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    const auto start = std::chrono::steady_clock::now();
    const auto seconds_used = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::string address = url;
    for (long redirects = 0;; ++redirects) {
      const auto left_ms = static_cast<long>(limits.overall_s * 1000.0 - seconds_used() * 1000.0);
      if (left_ms <= 0) {
        return {std::nullopt, why_failed(url, CURLE_OPERATION_TIMEDOUT, seconds_used(), limits)};
      }
      Transfer transfer;
      transfer.handle = handle_;
      transfer.url = address;
      transfer.jar = &jar_;
      transfer.now = wall_clock_.unix_seconds();
      const std::string cookies = jar_.header_for(address, transfer.now);
      // No connection, or no data at all, within the wait fails the attempt; a
      // slow but moving transfer goes on until the overall limit.
      if (curl_easy_setopt(handle_, CURLOPT_URL, address.c_str()) != CURLE_OK ||
          curl_easy_setopt(handle_, CURLOPT_COOKIE, cookies.empty() ? nullptr : cookies.c_str()) !=
              CURLE_OK ||
          curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer) != CURLE_OK ||
          curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer) != CURLE_OK ||
          curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.wait_s)) !=
              CURLE_OK ||
          curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.wait_s)) !=
              CURLE_OK ||
          curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, left_ms) != CURLE_OK) {
        return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
      }
      const CURLcode result = with_chain_refusal(curl_easy_perform(handle_));
      curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
      curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
      if (result != CURLE_OK && !transfer.too_large) {
        return {std::nullopt, why_failed(url, result, seconds_used(), limits)};
      }
      const char* next = nullptr;
      if (!transfer.too_large &&
          curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
        if (redirects == MAX_REDIRECTS) {
          return {std::nullopt, why_failed(url, CURLE_TOO_MANY_REDIRECTS, seconds_used(), limits)};
        }
        address = next;
        continue;
      }
      transfer.decoder.finish(transfer.text);
      HttpResponse response;
      curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response.status);
      // No site serves such a page: the caller says so rather than try again for ever.
      if (transfer.too_large || transfer.text.size() > MAX_PAGE_TEXT) {
        response.too_large = true;
        return {std::move(response), {}};
      }
      response.text = std::move(transfer.text);
      response.retry_after = std::move(transfer.retry_after);
      return {std::move(response), {}};
    }
  }

 private:
  Failure why_failed(const std::string& url, CURLcode code, double elapsed_s,
                     const AttemptLimits& limits) {
    TransferOutcome outcome;
    outcome.code = code;
    curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &outcome.proxy_connect_code);
    outcome.via_proxy = via_proxy_;
    const char* reached = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &reached);
    if (reached) {
      outcome.left_for_http = is_http_address(reached) && !is_http_address(url);
      outcome.left_for_other_site = !same_site(url, reached);
    }
    outcome.elapsed_s = elapsed_s;
    outcome.wait_s = limits.wait_s;
    outcome.overall_s = limits.overall_s;
    return classify_transfer(outcome);
  }

  // One handle for the run: curl keeps its connections and TLS sessions in it.
  bool start() {
    if (!init_curl_once()) return false;
    if (!headers_) {
      for (const std::string& header :
           {"Accept: " + std::string(ACCEPT_HEADER),
            "Accept-Language: " + std::string(ACCEPT_LANGUAGE_HEADER)}) {
        curl_slist* more = curl_slist_append(headers_, header.c_str());
        if (!more) return false;
        headers_ = more;
      }
    }
    handle_ = curl_easy_init();
    if (!handle_) return false;
    const bool ok =
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        // The given roots, or the system's; verified before any request byte.
        set_trusted_roots(handle_, ca_pem_) &&
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        // A proxy's answer to CONNECT is the proxy's: none of its headers are the site's.
        curl_easy_setopt(handle_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        // Empty: offer and undo every encoding this curl was built with.
        curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_USERAGENT, user_agent_.c_str()) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, read_header) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collect_body) == CURLE_OK;
    if (!ok) {
      curl_easy_cleanup(handle_);
      handle_ = nullptr;
    }
    return ok;
  }

  // The reader's proxy, chosen here rather than by curl (which reads only some
  // of the settings itself), once for each site the run visits. A redirect to
  // another host keeps the route, but no_proxy still applies to it. The site's
  // certificate is verified through the tunnel like any other.
  bool use_system_proxy(const std::string& url) {
    const std::optional<HostPort> target = host_and_port(url);
    const std::string site = target ? target->host + ":" + std::to_string(target->port) : "";
    if (proxy_set_ && site == proxy_site_) return true;
    const ProxyRoute route = system_proxy(url);
    // An empty proxy: direct, whatever curl would read from the environment.
    proxy_set_ = curl_easy_setopt(handle_, CURLOPT_PROXY, route.proxy.c_str()) == CURLE_OK &&
                 curl_easy_setopt(handle_, CURLOPT_NOPROXY, route.no_proxy.c_str()) == CURLE_OK &&
                 // Whatever an HTTP proxy asks for: Basic, Digest, NTLM, Negotiate.
                 set_proxy_auth(handle_, route.proxy);
    proxy_site_ = site;
    via_proxy_ = !route.proxy.empty() && !(target && no_proxy_names(route.no_proxy, target->host));
    return proxy_set_;
  }

  std::optional<std::string> ca_pem_;  // none: the system's roots
  std::string user_agent_;
  CookieJar jar_;
  SystemWallClock wall_clock_;  // for the cookies' expiry
  curl_slist* headers_ = nullptr;
  CURL* handle_ = nullptr;
  // Whether this site is reached through a proxy: a refused connection is then the proxy's.
  bool via_proxy_ = false;
  bool proxy_set_ = false;
  std::string proxy_site_;  // host:port the proxy was chosen for
};

}  // namespace

std::string user_agent() { return "Mozilla/5.0 (compatible; Quenlow/" QUENLOW_VERSION ")"; }

std::unique_ptr<HttpSession> make_http_session(std::optional<std::string_view> ca_pem,
                                               const CookieLimits& cookie_limits) {
  return std::make_unique<CurlSession>(ca_pem, cookie_limits);
}

}  // namespace quenlow

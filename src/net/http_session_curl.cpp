#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/cookie_jar.h"
#include "net/http_session.h"
#include "net/proxy_auth.h"
#include "net/system_chain.h"
#include "net/system_proxy.h"
#include "net/transfer_failure.h"
#include "net/trusted_roots.h"
#include "net/url.h"
#include "text/ascii_text.h"
#include "text/utf8_decode.h"

namespace quenlow {
namespace {

constexpr long MAX_REDIRECTS = 10;

// What one transfer collects: the text decoded as it arrives, and the headers we read.
struct Transfer {
  CURL* handle = nullptr;
  std::string text;
  Utf8Decoder decoder;
  long status = 0;  // of the response whose headers are being read
  // The most the Set-Cookie lines of every response of the chain can have
  // added to curl's jar, attributes and all: an upper bound on what it grew by.
  std::size_t cookie_bytes = 0;
  std::size_t address_size = 0;  // of the response's request
  // In the body of a redirect curl follows, which curl reads to its end before
  // the next request: held to a page's rules, the rate floor and a page's
  // size, from `received` when its headers ended.
  bool in_redirect_body = false;
  curl_off_t redirect_body_from = 0;
  bool redirect_body_endless = false;
  // A redirect's headers have ended, and curl's count of the request bytes
  // it has sent then: while it stays, no request has gone to where the
  // redirect leads, and a failure is curl's, following it.
  bool redirecting = false;
  long sent_at_redirect = 0;
  bool too_large = false;
  // The rate floor, over each answer's body from its first byte (curl's wait
  // for data covers the time before, headers and all): when the body began,
  // the bodies that came since the transfer started, curl's count last seen,
  // and what had come by each of the last window's whole seconds.
  long slow_window_s = SLOW_WINDOW_S;
  std::optional<std::chrono::steady_clock::time_point> body_since;
  curl_off_t received = 0;
  curl_off_t body_seen = 0;
  std::deque<curl_off_t> received_by_second;
  long first_second = 0;  // of received_by_second.front()
  bool too_slow = false;
};

// Whether the body under way has brought fewer than SLOW_MIN_BYTES in the
// last window. body_now is curl's count of the body so far, taken to start
// again wherever it goes back (a new answer of the chain).
bool below_rate_floor(Transfer& transfer, curl_off_t body_now) {
  const curl_off_t came = body_now >= transfer.body_seen ? body_now - transfer.body_seen : body_now;
  transfer.body_seen = body_now;
  if (!transfer.body_since) {
    if (came == 0) return false;
    transfer.body_since = std::chrono::steady_clock::now();
    transfer.received_by_second.assign(1, transfer.received);
    transfer.first_second = 0;
  }
  transfer.received += came;
  const long second = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::steady_clock::now() - *transfer.body_since)
                                            .count());
  // curl calls at least once a second: a second it skipped counts what had
  // come when it called, which only makes the window look slower by a little.
  auto& by_second = transfer.received_by_second;
  while (transfer.first_second + static_cast<long>(by_second.size()) <= second) {
    by_second.push_back(transfer.received);
  }
  while (second - transfer.first_second > transfer.slow_window_s) {
    by_second.pop_front();
    ++transfer.first_second;
  }
  return second >= transfer.slow_window_s && transfer.received - by_second.front() < SLOW_MIN_BYTES;
}

// The last value of a header of the last response so far, as curl keeps it
// (blanks around it left out); none when the response has no such header.
std::optional<std::string> last_header(CURL* handle, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  if (header->amount > 1 &&
      curl_easy_header(handle, name, header->amount - 1, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  return std::string(header->value);
}

// Counted after content decoding and UTF-8 decoding, so neither a compressed
// bomb nor bytes that each become three can pass the limit. A redirect curl
// follows never gets here: curl reads its body without passing it on.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::size_t bytes = size * count;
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

// "HTTP/1.1 302 Found": the status, 0 when there is none. Read here rather
// than asked of curl (CURLINFO_RESPONSE_CODE) at the end of the headers:
// quenlow.exe under Wine, asked so, did not finish a book whose site
// redirects every page.
long status_of(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::optional<unsigned> status = decimal(line.substr(space + 1, 3), 3);
  return status ? static_cast<long>(*status) : 0;
}

// The headers of every response of a redirect chain (a proxy's answer to
// CONNECT never gets here), as they come: the status, the cookies' bound, and
// the end of a redirect's headers. Their values are asked of curl.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {  // a new response: a 1xx or a redirect came first
    transfer->in_redirect_body = false;
    transfer->body_since.reset();
    transfer->status = status_of(line);
    const char* address = nullptr;
    curl_easy_getinfo(transfer->handle, CURLINFO_EFFECTIVE_URL, &address);
    transfer->address_size = address ? std::char_traits<char>::length(address) : 0;
  } else if (starts_with_ignoring_case(line, "set-cookie:")) {
    transfer->cookie_bytes += set_cookie_bound(line, transfer->address_size);
  } else if (line == "\r\n" || line == "\n") {
    // curl follows the Location of any 3xx; a 304 has no body to wait for.
    // curl has kept this response's headers before it hands on the line
    // that ends them.
    if (transfer->status >= 300 && transfer->status < 400 && transfer->status != 304 &&
        last_header(transfer->handle, "Location")) {
      transfer->in_redirect_body = true;
      transfer->redirect_body_from = transfer->received;
      transfer->redirecting = true;
      curl_easy_getinfo(transfer->handle, CURLINFO_REQUEST_SIZE, &transfer->sent_at_redirect);
    }
  }
  return bytes;
}

// Called by curl all through the transfer: an answer that comes too slowly
// ends, and so does a redirect's body larger than any page, since no one
// reads it and the next request waits on it.
int watch_transfer(void* userdata, curl_off_t, curl_off_t body_now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(userdata);
  if (below_rate_floor(*transfer, body_now)) {
    transfer->too_slow = true;
    return 1;  // makes curl stop the transfer
  }
  if (transfer->in_redirect_body &&
      transfer->received - transfer->redirect_body_from > static_cast<curl_off_t>(MAX_PAGE_TEXT)) {
    transfer->redirect_body_endless = true;
    return 1;  // makes curl stop the transfer
  }
  return 0;
}

// Whether the transfer failed while curl followed a redirect: after its
// headers, before another request went out (curl counts the bytes of every
// request of the chain; an answer without a status line reaches no callback).
bool failed_redirecting(const Transfer& transfer) {
  long sent = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_REQUEST_SIZE, &sent);
  return transfer.redirecting && sent == transfer.sent_at_redirect;
}

// Every request's headers as curl sends them: which cookies went back to
// the site. Only they are read; the rest of what curl tells is let go.
int watch_sent(CURL*, curl_infotype type, char* data, std::size_t size, void* userdata) {
  if (type == CURLINFO_HEADER_OUT) {
    static_cast<SentCookies*>(userdata)->note_request(std::string_view(data, size));
  }
  return 0;
}

bool init_curl_once() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

class CurlSession : public HttpSession {
 public:
  CurlSession(std::optional<std::string_view> ca_pem, std::size_t cookie_jar_limit)
      : ca_pem_(ca_pem ? std::optional<std::string>(*ca_pem) : std::nullopt),
        user_agent_(user_agent()),
        cookie_jar_limit_(cookie_jar_limit) {}
  ~CurlSession() override {
    // The handles before the jar they share.
    if (handle_) curl_easy_cleanup(handle_);
    if (jar_handle_) curl_easy_cleanup(jar_handle_);
    if (share_) curl_share_cleanup(share_);
    curl_slist_free_all(headers_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // One perform for the whole redirect chain: curl follows it and keeps the
  // cookies, so each request carries those of its own address.
  HttpResult get(const std::string& url, const AttemptLimits& limits) override {
    if (!handle_ && !start()) return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    // Refused before curl sends a part of it and waits for ever.
    if (url.size() > MAX_ADDRESS) return {std::nullopt, {FailureKind::address_too_long}};
    if (!use_system_proxy(url)) return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    Transfer transfer;
    transfer.handle = handle_;
    transfer.slow_window_s = limits.slow_window_s;
    // No connection, or no data at all, within the wait fails the attempt; an
    // answer that keeps coming above the rate floor goes on however long it takes.
    if (curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.wait_s)) !=
            CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.wait_s)) !=
            CURLE_OK ||
        // Verbose only while the jar may hold cookies that could go back: the
        // cookies curl sent are read from the request headers it tells of
        // (watch_sent), which a site without cookies need not be told.
        curl_easy_setopt(handle_, CURLOPT_VERBOSE, cookie_jar_bytes_ > 0 ? 1L : 0L) != CURLE_OK) {
      return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    }
    const CURLcode result = with_chain_refusal(handle_, curl_easy_perform(handle_));
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, nullptr);
    // Whatever became of the transfer, its responses may have set cookies.
    keep_cookie_jar_bounded(transfer.cookie_bytes);
    if (transfer.too_slow) return {std::nullopt, {FailureKind::too_slow, limits.slow_window_s}};
    if (transfer.redirect_body_endless) {
      // A redirect that never ends its body is a broken answer, not a slow one.
      return {std::nullopt, why_failed(url, CURLE_WEIRD_SERVER_REPLY, limits, false)};
    }
    if (result != CURLE_OK && !transfer.too_large) {
      return {std::nullopt, why_failed(url, result, limits, failed_redirecting(transfer))};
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
    response.retry_after = last_header(handle_, "Retry-After");
    response.cookies_dropped = std::exchange(cookies_dropped_, false);
    const char* reached = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &reached);
    if (reached) response.url = reached;
    return {std::move(response), {}};
  }

 private:
  Failure why_failed(const std::string& url, CURLcode code, const AttemptLimits& limits,
                     bool redirecting) {
    TransferOutcome outcome;
    outcome.code = code;
    outcome.redirecting = redirecting;
    // curl's own account of the proxy, and of how far the connection got.
    curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &outcome.proxy_connect_code);
    curl_easy_getinfo(handle_, CURLINFO_PROXY_ERROR, &outcome.proxy_error);
    curl_easy_getinfo(handle_, CURLINFO_PROXY_SSL_VERIFYRESULT, &outcome.proxy_ssl_verify);
    curl_easy_getinfo(handle_, CURLINFO_PRIMARY_PORT, &outcome.connected_port);
    curl_off_t app_connected_us = 0;
    curl_easy_getinfo(handle_, CURLINFO_APPCONNECT_TIME_T, &app_connected_us);
    outcome.tunnel_up = (outcome.proxy_connect_code >= 200 && outcome.proxy_connect_code < 300) ||
                        app_connected_us > 0;
    outcome.proxy_set = proxy_set_for_site_;
    const char* reached = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &reached);
    if (const std::optional<UrlSite> site = url_site(reached ? reached : url)) {
      outcome.site_port = site->port;
    }
    if (reached) {
      // Where the chain had got to when it failed: the address curl last asked
      // for, or was refused, as curl itself read it.
      const std::optional<UrlSite> from = url_site(url);
      const std::optional<UrlSite> to = url_site(reached);
      outcome.left_for_http = from && to && from->scheme != "http" && to->scheme == "http";
      outcome.left_for_other_site = !same_site(url, reached);
    }
    curl_easy_getinfo(handle_, CURLINFO_HEADER_SIZE, &outcome.header_size);
    outcome.wait_s = limits.wait_s;
    return classify_transfer(outcome);
  }

  // curl bounds each cookie and how many a response may set, not its jar: a
  // site that sets new ones on every page would grow it for the whole run.
  // Looked at only when what the site set since the last look (an upper bound
  // from its Set-Cookie lines) could take it past its limit. curl's list of
  // its cookies leaves out texts it keeps (Expires and Max-Age as sent), so
  // the jar is then emptied and the cookies kept are added back from that
  // list: curl keeps of them no more than the list says, and what the jar
  // holds is exactly what was counted. When they do not all fit, those curl
  // has sent back to the site stay first (see choose_cookies).
  void keep_cookie_jar_bounded(std::size_t added) {
    cookie_jar_bytes_ += added;
    if (cookie_jar_bytes_ <= cookie_jar_limit_ && sent_.bytes() <= cookie_jar_limit_) return;
    curl_slist* cookies = nullptr;
    // Unlisted, the jar is emptied all the same: it may hold too much.
    const bool listed = curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &cookies) == CURLE_OK;
    if (!listed) cookies = nullptr;
    std::vector<JarCookie> jar;
    std::size_t count = 0;
    for (const curl_slist* cookie = cookies; cookie; cookie = cookie->next, ++count) {
      if (std::optional<JarCookie> read = read_jar_line(cookie->data)) jar.push_back(*read);
    }
    const CookieChoice choice = choose_cookies(jar, sent_, cookie_jar_limit_);
    // Added through a handle of their own that shares the jar: curl takes no
    // more cookies in the name of a request that has had 50 set already, as
    // the last one of a flooding site has.
    curl_easy_setopt(jar_handle_, CURLOPT_COOKIELIST, "ALL");
    std::size_t held = 0;
    std::vector<const JarCookie*> kept;
    for (std::size_t i : choice.kept) {
      // Each line of curl's list ends in its NUL.
      if (curl_easy_setopt(jar_handle_, CURLOPT_COOKIELIST, jar[i].line.data()) != CURLE_OK) {
        continue;
      }
      held += jar[i].size;
      kept.push_back(&jar[i]);
    }
    sent_.keep_only(kept);
    cookies_dropped_ = cookies_dropped_ || !listed || kept.size() < count;
    cookie_jar_bytes_ = held;
    curl_slist_free_all(cookies);
  }

  // One handle for the run: curl keeps its connections, TLS sessions and cookies in it.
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
    if (!share_) share_ = curl_share_init();
    if (!share_ ||
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
      return false;
    }
    if (!jar_handle_) jar_handle_ = curl_easy_init();
    if (!jar_handle_ || curl_easy_setopt(jar_handle_, CURLOPT_SHARE, share_) != CURLE_OK) {
      return false;
    }
    handle_ = curl_easy_init();
    if (!handle_) return false;
    const bool ok =
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        // The cookie jar, shared with the handle that trims it.
        curl_easy_setopt(handle_, CURLOPT_SHARE, share_) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
        // The given roots, or the system's; verified before any request byte.
        set_trusted_roots(handle_, ca_pem_) &&
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        // curl's own cookie engine with its rules (and the public suffix list
        // where the build has libpsl), kept for the run, never written out.
        curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "") == CURLE_OK &&
        // The request headers as sent, for the cookies that went back: curl
        // hands them to a debug function alone, which it calls only when
        // verbose (see get).
        curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, watch_sent) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_DEBUGDATA, &sent_) == CURLE_OK &&
        // curl follows redirects itself, to https addresses only.
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, MAX_REDIRECTS) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, watch_transfer) == CURLE_OK &&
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

  // The reader's proxy: where curl cannot read the system's settings (Windows),
  // they are read here once for each site the run visits and handed to curl,
  // which applies their bypass list to every request; elsewhere curl reads the
  // environment itself, with its own rules. The site's certificate is verified
  // through the tunnel like any other.
  bool use_system_proxy(const std::string& url) {
    // A route the same for every site is chosen once: no address is read
    // again for it on every page.
    if (proxy_chosen_ && !system_proxy_per_site()) return true;
    const std::optional<UrlSite> target = url_site(url);
    const std::string site = target ? target->host + ":" + std::to_string(target->port) : "";
    if (proxy_chosen_ && site == proxy_site_) return true;
    const std::optional<ProxyRoute> route = system_proxy(url);
    // No route: curl's default, the environment. An empty proxy: direct.
    proxy_chosen_ = curl_easy_setopt(handle_, CURLOPT_PROXY,
                                     route ? route->proxy.c_str() : nullptr) == CURLE_OK &&
                    curl_easy_setopt(handle_, CURLOPT_NOPROXY,
                                     route ? route->no_proxy.c_str() : nullptr) == CURLE_OK &&
                    // Whatever an HTTP proxy asks for: Basic, Digest, NTLM, Negotiate.
                    set_proxy_auth(handle_, route ? route->proxy : environment_proxy());
    proxy_site_ = site;
    proxy_set_for_site_ = route ? !route->proxy.empty() : !environment_proxy().empty();
    return proxy_chosen_;
  }

  std::optional<std::string> ca_pem_;  // none: the system's roots
  std::string user_agent_;
  std::size_t cookie_jar_limit_;
  // An upper bound on what curl's jar holds, counted as curl keeps it.
  std::size_t cookie_jar_bytes_ = 0;
  SentCookies sent_;
  // Cookies were left out since the last response: told with the next.
  bool cookies_dropped_ = false;
  curl_slist* headers_ = nullptr;
  CURL* handle_ = nullptr;
  CURLSH* share_ = nullptr;     // the cookie jar
  CURL* jar_handle_ = nullptr;  // never performs: adds cookies back to the jar
  // Whether a proxy is set for this site: a failure then names it with the site
  // where curl's account cannot tell which of them failed.
  bool proxy_set_for_site_ = false;
  bool proxy_chosen_ = false;
  std::string proxy_site_;  // host:port the proxy was chosen for
};

}  // namespace

std::string user_agent() { return "Mozilla/5.0 (compatible; Quenlow/" QUENLOW_VERSION ")"; }

std::unique_ptr<HttpSession> make_http_session(std::optional<std::string_view> ca_pem,
                                               std::size_t cookie_jar_limit) {
  return std::make_unique<CurlSession>(ca_pem, cookie_jar_limit);
}

}  // namespace quenlow

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/cookie_bounds.h"
#include "net/http_session.h"
#include "net/proxy_rules.h"
#include "net/system_proxy.h"
#include "net/transfer_failure.h"
#include "net/utf8_decode.h"

namespace quenlow {
namespace {

constexpr long MAX_REDIRECTS = 10;
// curl's jar is read whole only now and then: curl prints every cookie it
// holds for that, which for a full jar costs more than fetching 30 pages. In
// between, the session follows what the site sets, which is exact unless curl
// files a cookie otherwise than the session does.
constexpr std::size_t COOKIES_BETWEEN_READINGS = 4096;
// curl files no more than this many cookies of one request (each response of a
// redirect is one), counting only the lines it could read.
constexpr std::size_t MAX_COOKIES_PER_RESPONSE = 50;
// curl drops a Set-Cookie line longer than this whole, and a name or value this long.
constexpr std::size_t CURL_MAX_COOKIE_LINE = 5000;
constexpr std::size_t CURL_MAX_COOKIE_PAIR = 4000;  // under its 4,094 for either, 4,096 for both

// A cookie as curl files it: a new one with the same key replaces it.
struct CookieKey {
  std::string domain;  // lower case, no leading dot
  bool tailmatch;      // set with a Domain attribute: also for the domain's hosts
  std::string path;    // without a trailing "/", as curl compares paths
  std::string name;
  auto operator<=>(const CookieKey&) const = default;
};

struct SetCookie {
  CookieKey key;
  std::size_t bytes;  // of its name and value
  bool removes;       // Max-Age of zero or less: the site deletes it
  bool counted;       // surely among those curl counts (see curl_surely_counts)
};

// What one transfer collects: the text decoded as it arrives, and the headers we read.
struct Transfer {
  CURL* handle = nullptr;
  std::string text;
  Utf8Decoder decoder;
  std::optional<std::string> retry_after;
  std::vector<SetCookie> cookies;    // in the order the site set them
  std::size_t response_cookies = 0;  // of this response, surely counted by curl
  bool too_large = false;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The path as curl compares cookie paths: quotes gone, "/" when it is not a
// path, no trailing "/".
std::string cookie_path(std::string_view path) {
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  if (!path.starts_with('/')) return "/";
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The host and the default cookie path (the folder) of an absolute address.
std::pair<std::string, std::string> host_and_folder(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  const std::size_t path_at = std::min(url.find('/'), url.size());
  std::string_view authority = url.substr(0, path_at);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  std::string_view path = url.substr(path_at);
  path = path.substr(0, path.find_first_of("?#"));
  const std::size_t last = path.rfind('/');
  const std::string_view folder =
      last == std::string_view::npos || last == 0 ? "/" : path.substr(0, last);
  return {lower(host), std::string(folder)};
}

// A Set-Cookie header's value, filed the way curl files it.
SetCookie read_set_cookie(std::string_view header, std::string_view url) {
  std::string_view pair = header.substr(0, header.find(';'));
  const std::size_t equals = pair.find('=');
  const std::string_view name = trim(pair.substr(0, equals));
  const std::string_view value =
      equals == std::string_view::npos ? "" : trim(pair.substr(equals + 1));
  auto [host, folder] = host_and_folder(url);
  SetCookie cookie{{std::move(host), false, cookie_path(folder), std::string(name)},
                   name.size() + value.size(),
                   false,
                   false};
  std::string_view rest = header.substr(std::min(pair.size(), header.size()));
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    const std::string_view attribute = rest.substr(0, rest.find(';'));
    rest.remove_prefix(attribute.size());
    const std::size_t eq = attribute.find('=');
    const std::string attribute_name = lower(trim(attribute.substr(0, eq)));
    const std::string_view attribute_value =
        eq == std::string_view::npos ? "" : trim(attribute.substr(eq + 1));
    if (attribute_name == "domain" && !attribute_value.empty()) {
      std::string_view domain = attribute_value;
      if (domain.starts_with('.')) domain.remove_prefix(1);
      cookie.key.domain = lower(domain);
      cookie.key.tailmatch = true;
    } else if (attribute_name == "path") {
      cookie.key.path = cookie_path(attribute_value);
    } else if (attribute_name == "max-age") {
      cookie.removes = attribute_value.starts_with('-') || attribute_value == "0";
    }
  }
  return cookie;
}

bool looks_like_ip(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         std::all_of(host.begin(), host.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Whether curl surely counts this Set-Cookie line (the header's value, as it
// came) among the cookies it files of one request: a line it can read, with a
// name, and a Domain it would take. Curl refuses others before counting them,
// so it can file lines past the 50th. A line the session cannot vouch for is
// filed as if curl had taken it but never counted: what the session follows
// then holds all that curl's jar can hold, and more at worst, never less, so
// its bounds still hold whatever the site sends.
bool curl_surely_counts(std::string_view line, std::string_view host) {
  if (line.size() + 2 > CURL_MAX_COOKIE_LINE) return false;
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  // No controls, tabs or line breaks: curl refuses some of them, splits at others.
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  while (line.starts_with(' ')) line.remove_prefix(1);
  const std::size_t name_end = line.find_first_of(";=");
  if (name_end == 0 || name_end == std::string_view::npos || line[name_end] != '=') return false;
  bool first = true;
  while (!line.empty() || first) {
    const std::string_view pair = line.substr(0, line.find(';'));
    line.remove_prefix(std::min(pair.size() + 1, line.size()));
    if (pair.size() > CURL_MAX_COOKIE_PAIR) return false;
    if (first) {
      first = false;
      continue;
    }
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || lower(trim(pair.substr(0, eq))) != "domain") continue;
    std::string domain = lower(trim(pair.substr(eq + 1)));
    if (domain.starts_with('.')) domain.erase(0, 1);
    if (domain.empty()) continue;
    // Without a public suffix list curl takes only a domain with an inner dot, or localhost.
    const std::size_t dot = domain.find('.');
    const bool plausible =
        domain == "localhost" || (dot != std::string::npos && dot + 1 < domain.size());
    const bool ours =
        domain == host || (!looks_like_ip(host) && host.size() > domain.size() &&
                           host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
    if (!plausible || !ours) return false;
  }
  return true;
}

// Counted after content decoding and UTF-8 decoding, so neither a compressed
// bomb nor bytes that each become three can pass the limit.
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

// Each response of a redirect chain starts with its status line: only the
// last one's Retry-After counts.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer->retry_after.reset();
    transfer->response_cookies = 0;
  } else if (starts_with_ignoring_case(line, "retry-after:")) {
    transfer->retry_after = std::string(trim(line.substr(12)));
  } else if (starts_with_ignoring_case(line, "set-cookie:") &&
             transfer->response_cookies < MAX_COOKIES_PER_RESPONSE) {
    const char* url = nullptr;
    curl_easy_getinfo(transfer->handle, CURLINFO_EFFECTIVE_URL, &url);
    SetCookie cookie = read_set_cookie(trim(line.substr(11)), url ? url : "");
    cookie.counted = curl_surely_counts(line.substr(11), host_and_folder(url ? url : "").first);
    if (cookie.counted) ++transfer->response_cookies;
    transfer->cookies.push_back(std::move(cookie));
  }
  return bytes;
}

// The fields of a line of curl's cookie list (Netscape's format): domain
// (maybe behind "#HttpOnly_"), tail match, path, secure, expiry, name, value.
std::string_view cookie_field(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

CookieKey cookie_key(std::string_view line) {
  std::string_view domain = cookie_field(line, 0);
  if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
  if (domain.starts_with('.')) domain.remove_prefix(1);
  return {lower(domain), cookie_field(line, 1) == "TRUE", cookie_path(cookie_field(line, 2)),
          std::string(cookie_field(line, 5))};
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
  CurlSession(std::string_view ca_pem, const CookieLimits& cookie_limits)
      : ca_pem_(ca_pem), user_agent_(user_agent()), cookie_limits_(cookie_limits) {}
  ~CurlSession() override {
    // The share goes last: curl keeps it while a handle uses it.
    if (handle_) curl_easy_cleanup(handle_);
    if (jar_handle_) curl_easy_cleanup(jar_handle_);
    if (share_) curl_share_cleanup(share_);
    curl_slist_free_all(headers_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  HttpResult get(const std::string& url, const AttemptLimits& limits) override {
    if (!handle_ && !start()) return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    if (!use_system_proxy(url)) return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    Transfer transfer;
    transfer.handle = handle_;
    // No connection, or no data at all, within the wait fails the attempt; a
    // slow but moving transfer goes on until the overall limit.
    if (curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.wait_s)) !=
            CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.wait_s)) !=
            CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, static_cast<long>(limits.overall_s)) !=
            CURLE_OK) {
      return {std::nullopt, {FailureKind::other, 0, CURLE_FAILED_INIT}};
    }
    const auto start = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(handle_);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    note_new_cookies(transfer);
    if (result != CURLE_OK && !transfer.too_large) {
      return {std::nullopt, why_failed(url, result, elapsed.count(), limits)};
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
    if (!start_jar()) return false;
    handle_ = curl_easy_init();
    if (!handle_) return false;
    curl_blob ca{ca_pem_.data(), ca_pem_.size(), CURL_BLOB_COPY};
    const bool ok =
        curl_easy_setopt(handle_, CURLOPT_SHARE, share_) == CURLE_OK &&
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
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, MAX_REDIRECTS) == CURLE_OK &&
        // Empty: offer and undo every encoding this curl was built with.
        curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
        // Empty file name: cookie engine on, in memory only.
        curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "") == CURLE_OK &&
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

  // The cookie jar lives in a share, so that a second handle, which never
  // transfers anything, can take cookies out of it. curl counts the cookies
  // filed by a handle's request, and once a request has filed 50 it ignores
  // every cookie line given to that handle until its next request starts,
  // the session's own expiry lines with them; on the handle that never
  // transfers the count stays at nought.
  bool start_jar() {
    if (jar_handle_) return true;
    if (!share_) {
      share_ = curl_share_init();
      if (!share_) return false;
      if (curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
        curl_share_cleanup(share_);
        share_ = nullptr;
        return false;
      }
    }
    jar_handle_ = curl_easy_init();
    if (!jar_handle_) return false;
    if (curl_easy_setopt(jar_handle_, CURLOPT_SHARE, share_) != CURLE_OK) {
      curl_easy_cleanup(jar_handle_);
      jar_handle_ = nullptr;
      return false;
    }
    return true;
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
                 curl_easy_setopt(handle_, CURLOPT_NOPROXY, route.no_proxy.c_str()) == CURLE_OK;
    proxy_site_ = site;
    via_proxy_ = !route.proxy.empty() && !(target && no_proxy_names(route.no_proxy, target->host));
    return proxy_set_;
  }

  // curl's jar has no bound and is searched at every request, so the oldest
  // cookies are taken out of it whenever the limits are passed. The session
  // files what the site sets as curl does; now and then it reads curl's jar
  // itself, so a cookie that curl filed otherwise (or refused) is never far off.
  void note_new_cookies(const Transfer& transfer) {
    for (const SetCookie& cookie : transfer.cookies) {
      // A line curl may have refused removes nothing, nor makes a cookie smaller.
      if (cookie.removes) {
        if (cookie.counted) jar_.erase(cookie.key);
        continue;
      }
      Filed& filed = jar_[cookie.key];
      filed = {cookie.counted ? cookie.bytes : std::max(cookie.bytes, filed.bytes), ++cookies_set_};
    }
    cookies_since_reading_ += transfer.cookies.size();
    if (cookies_since_reading_ >= COOKIES_BETWEEN_READINGS) read_jar();
    if (!transfer.cookies.empty()) trim_jar();
  }

  void read_jar() {
    cookies_since_reading_ = 0;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::map<CookieKey, Filed> read;
    for (curl_slist* item = list; item; item = item->next) {
      const std::string_view line = item->data;
      CookieKey key = cookie_key(line);
      const auto known = jar_.find(key);
      // One never seen set counts as the oldest.
      read[std::move(key)] = {cookie_field(line, 5).size() + cookie_field(line, 6).size(),
                              known == jar_.end() ? 0 : known->second.order};
    }
    curl_slist_free_all(list);
    jar_ = std::move(read);
  }

  void trim_jar() {
    std::size_t bytes = 0;
    for (const auto& [key, filed] : jar_) bytes += filed.bytes;
    if (jar_.size() <= std::min(cookie_limits_.per_site, cookie_limits_.total) &&
        bytes <= cookie_limits_.total_bytes) {
      return;
    }
    std::vector<StoredCookie> stored;
    std::vector<std::map<CookieKey, Filed>::iterator> at;
    for (auto it = jar_.begin(); it != jar_.end(); ++it) {
      stored.push_back({it->first.domain, it->second.bytes, it->second.order});
      at.push_back(it);
    }
    const std::vector<bool> kept = cookies_kept(stored, cookie_limits_);
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (kept[i]) continue;
      // Filed again under the same key, expired: curl replaces the cookie
      // with it, then drops it as expired.
      const CookieKey& key = at[i]->first;
      const std::string expired = key.domain + "\t" + (key.tailmatch ? "TRUE" : "FALSE") + "\t" +
                                  key.path + "\tTRUE\t1\t" + key.name + "\tx";
      curl_easy_setopt(jar_handle_, CURLOPT_COOKIELIST, expired.c_str());
      jar_.erase(at[i]);
    }
  }

  struct Filed {
    std::size_t bytes;
    std::uint64_t order;  // when last set: larger is newer
  };

  std::string ca_pem_;
  std::string user_agent_;
  CookieLimits cookie_limits_;
  curl_slist* headers_ = nullptr;
  CURLSH* share_ = nullptr;     // holds the cookie jar
  CURL* jar_handle_ = nullptr;  // takes cookies out of it, never transfers
  CURL* handle_ = nullptr;
  // Whether this site is reached through a proxy: a refused connection is then the proxy's.
  bool via_proxy_ = false;
  std::map<CookieKey, Filed> jar_;  // what curl's jar holds
  std::uint64_t cookies_set_ = 0;
  std::size_t cookies_since_reading_ = 0;
  bool proxy_set_ = false;
  std::string proxy_site_;  // host:port the proxy was chosen for
};

}  // namespace

std::string user_agent() { return "Mozilla/5.0 (compatible; Quenlow/" QUENLOW_VERSION ")"; }

std::unique_ptr<HttpSession> make_http_session(std::string_view ca_pem,
                                               const CookieLimits& cookie_limits) {
  return std::make_unique<CurlSession>(ca_pem, cookie_limits);
}

}  // namespace quenlow

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/cookie_bounds.h"
#include "net/http_session.h"
#include "net/utf8_decode.h"

namespace quenlow {
namespace {

constexpr long CONNECT_TIMEOUT_S = 5;
// No data at all for this long fails the attempt; a slow but moving transfer goes on.
constexpr long STALL_TIMEOUT_S = 5;
constexpr long MAX_REDIRECTS = 10;
// What one transfer collects: the text decoded as it arrives, and the headers we read.
struct Transfer {
  std::string text;
  Utf8Decoder decoder;
  std::optional<std::string> retry_after;
  std::vector<std::string> cookie_names;  // in the order the site set them
  std::size_t cookie_bytes = 0;           // of those Set-Cookie lines, at least their cookies'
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

// Counted after content decoding and UTF-8 decoding, so neither a compressed
// bomb nor bytes that each become three can pass the limit.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const std::size_t bytes = size * count;
  transfer->decoder.feed(std::string_view(data, bytes), transfer->text);
  if (transfer->text.size() > MAX_PAGE_TEXT) return 0;  // makes curl fail the transfer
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
  } else if (starts_with_ignoring_case(line, "retry-after:")) {
    transfer->retry_after = std::string(trim(line.substr(12)));
  } else if (starts_with_ignoring_case(line, "set-cookie:")) {
    const std::string_view cookie = line.substr(11);
    transfer->cookie_names.emplace_back(trim(cookie.substr(0, cookie.find('='))));
    transfer->cookie_bytes += cookie.size();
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

std::string cookie_site(std::string_view line) {
  std::string_view domain = cookie_field(line, 0);
  if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
  if (domain.starts_with('.')) domain.remove_prefix(1);
  return std::string(domain);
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
    if (handle_) curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  std::optional<HttpResponse> get(const std::string& url) override {
    if (!handle_ && !start()) return std::nullopt;
    Transfer transfer;
    if (curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer) != CURLE_OK) {
      return std::nullopt;
    }
    const CURLcode result = curl_easy_perform(handle_);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    note_new_cookies(transfer);
    if (result != CURLE_OK) return std::nullopt;
    transfer.decoder.finish(transfer.text);
    if (transfer.text.size() > MAX_PAGE_TEXT) return std::nullopt;
    HttpResponse response;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &response.status);
    response.text = std::move(transfer.text);
    response.retry_after = std::move(transfer.retry_after);
    return response;
  }

 private:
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

  // curl's jar has no bound and is searched at every request, so it is
  // trimmed to the limits whenever new cookies may have passed them; the order
  // in which the site set the cookies tells which are the oldest.
  void note_new_cookies(const Transfer& transfer) {
    for (const std::string& name : transfer.cookie_names) set_order_[name] = ++cookies_set_;
    jar_count_ += transfer.cookie_names.size();
    jar_bytes_ += transfer.cookie_bytes;
    if (jar_count_ > std::min(cookie_limits_.per_site, cookie_limits_.total) ||
        jar_bytes_ > cookie_limits_.total_bytes) {
      trim_cookies();
    }
  }

  void trim_cookies() {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::vector<std::string> lines;
    std::vector<StoredCookie> jar;
    for (curl_slist* item = list; item; item = item->next) {
      const std::string_view line = item->data;
      const auto order = set_order_.find(std::string(cookie_field(line, 5)));
      const std::size_t bytes = cookie_field(line, 5).size() + cookie_field(line, 6).size();
      jar.push_back({cookie_site(line), bytes, order == set_order_.end() ? 0 : order->second});
      lines.emplace_back(line);
    }
    curl_slist_free_all(list);
    const std::vector<bool> kept = cookies_kept(jar, cookie_limits_);
    std::unordered_map<std::string, std::uint64_t> kept_order;
    bool all_kept = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      all_kept = all_kept && kept[i];
      if (kept[i]) kept_order[std::string(cookie_field(lines[i], 5))] = jar[i].order;
    }
    // Names of cookies gone (or never stored) are forgotten too.
    set_order_ = std::move(kept_order);
    jar_count_ = 0;
    jar_bytes_ = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (kept[i]) {
        ++jar_count_;
        jar_bytes_ += jar[i].bytes;
      }
    }
    if (all_kept) return;
    curl_easy_setopt(handle_, CURLOPT_COOKIELIST, "ALL");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (kept[i]) curl_easy_setopt(handle_, CURLOPT_COOKIELIST, lines[i].c_str());
    }
  }

  std::string ca_pem_;
  std::string user_agent_;
  CookieLimits cookie_limits_;
  curl_slist* headers_ = nullptr;
  CURL* handle_ = nullptr;
  std::unordered_map<std::string, std::uint64_t> set_order_;  // cookie name: when last set
  std::uint64_t cookies_set_ = 0;
  // At least what the jar holds: what it held after the last trim, and all set since.
  std::size_t jar_count_ = 0;
  std::size_t jar_bytes_ = 0;
};

}  // namespace

std::string user_agent() { return "Mozilla/5.0 (compatible; Quenlow/" QUENLOW_VERSION ")"; }

std::unique_ptr<HttpSession> make_http_session(std::string_view ca_pem,
                                               const CookieLimits& cookie_limits) {
  return std::make_unique<CurlSession>(ca_pem, cookie_limits);
}

}  // namespace quenlow

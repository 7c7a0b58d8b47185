/*
 * Breaks addresses into scheme, host and port and resolves links by handing the text to curl's URL
 * parser. Each call parses into a handle of its own, freed on return, and copies the parts out as
 * strings, so calls share no state. A refusal by curl comes out as an empty optional. The bracket
 * and port splits read the text alone, and their views point into the caller's buffer, which must
 * outlive them.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <memory>

#include "net/request_address.h"
#include "text/ascii_text.h"

namespace quenlow {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// curl_url_get allocates the text it hands out; the destructor frees it on both returns of part().
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// curl takes C strings: an address holding a NUL is no address.
UrlHandle parse(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return nullptr;
  UrlHandle handle(curl_url());
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return nullptr;
  }
  return handle;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  CurlText out;
  if (curl_url_get(url, which, &out.text, flags) != CURLUE_OK || !out.text) return std::nullopt;
  return std::string(out.text);
}

}  // namespace

std::string_view without_brackets(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

HostAndPort split_host_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  const bool bracketed = text.starts_with('[');
  // Unbracketed, a second colon makes it an IPv6 address with no port.
  if (colon == std::string_view::npos || (bracketed && text.find(']') > colon) ||
      (!bracketed && text.find(':') != colon)) {
    // In "[::1]" the last colon (2) lies before the "]" (4), so there is no port; in "[::1]:8080"
    // it lies after, at 5.
    return {without_brackets(text), std::nullopt};
  }
  return {without_brackets(text.substr(0, colon)), text.substr(colon + 1)};
}

std::optional<UrlSite> url_site(std::string_view url) {
  const UrlHandle handle = parse(url);
  if (!handle) return std::nullopt;
  const std::optional<std::string> scheme = part(handle.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
  const std::optional<std::string> port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  const std::optional<unsigned> number = decimal(*port, 5);
  if (!number || *number > 65535) return std::nullopt;
  return UrlSite{lower(*scheme), lower(*host), static_cast<int>(*number)};
}

bool same_site(std::string_view a, std::string_view b) {
  const std::optional<UrlSite> site_a = url_site(a);
  // An unreadable b gives an empty optional, which equals no site.
  return site_a && site_a == url_site(b);
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  const UrlHandle handle = parse(base);
  if (!handle) return std::nullopt;
  const std::string encoded = request_address(reference);  // no NUL left: it becomes %00
  // Setting a URL on a handle that already holds one resolves it against that one, so base has to
  // be parsed first.
  if (curl_url_set(handle.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return part(handle.get(), CURLUPART_URL);
}

}  // namespace quenlow

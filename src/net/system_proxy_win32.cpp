/*
 * Asks WinHTTP for the current user's proxy settings and, when they call for auto-detection or a
 * script, for its answer to one URL. system_proxy reads the settings first, resolves only if
 * needed, and leaves the choice between the two results to windows_route. Nothing is kept between
 * calls, so each one may wait on the network.
 */
#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>

#include "net/proxy_rules.h"
#include "net/system_proxy.h"
#include "net/url.h"
#include "text/wide_text_win32.h"

namespace quenlow {
namespace {

// A script that cannot be fetched in this time leaves the manual settings.
constexpr int SCRIPT_TIMEOUT_MS = 5000;

// Takes a string WinHTTP allocated: its text, and the memory freed.
std::string take(LPWSTR text) {
  // A setting that is absent comes as null and becomes an empty string, which the rules read as
  // not set.
  if (!text) return {};
  std::string out = narrow(text);
  GlobalFree(text);
  return out;
}

std::optional<WindowsProxyConfig> read_config() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return std::nullopt;
  WindowsProxyConfig config;
  config.auto_detect = ie.fAutoDetect != FALSE;
  config.auto_config_url = take(ie.lpszAutoConfigUrl);
  config.manual.proxy = take(ie.lpszProxy);
  config.manual.bypass = take(ie.lpszProxyBypass);
  return config;
}

std::optional<WindowsProxyAnswer> resolve(const WindowsProxyConfig& config, std::string_view url) {
  HINTERNET session = WinHttpOpen(L"Quenlow", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return std::nullopt;
  // The limit applies separately to resolving, connecting, sending and receiving, so a fetch can
  // take longer than 5 seconds in all.
  WinHttpSetTimeouts(session, SCRIPT_TIMEOUT_MS, SCRIPT_TIMEOUT_MS, SCRIPT_TIMEOUT_MS,
                     SCRIPT_TIMEOUT_MS);
  const std::wstring wide_url = widen(url);
  const std::wstring script = widen(config.auto_config_url);
  // WinHTTP needs at least one of the two flags set below, which is why system_proxy checks
  // uses_automatic_proxy first.
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (config.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    // Only the pointer is stored, so script must live until the call below returns.
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  std::optional<WindowsProxyAnswer> answer;
  // A failed call leaves answer empty, and windows_route then turns to the manual list.
  if (WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info)) {
    answer = WindowsProxyAnswer{info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                {take(info.lpszProxy), take(info.lpszProxyBypass)}};
  }
  WinHttpCloseHandle(session);
  return answer;
}

}  // namespace

// Always a route: curl reads no Windows setting, and the environment is not
// where Windows keeps the proxy.
std::optional<ProxyRoute> system_proxy(std::string_view url) {
  const std::optional<UrlSite> target = url_site(url);
  const std::optional<WindowsProxyConfig> config = read_config();
  // An empty route means a direct connection; nullopt would leave the choice to curl and the
  // environment.
  if (!target || !config) return ProxyRoute{};
  std::optional<WindowsProxyAnswer> automatic;
  if (uses_automatic_proxy(*config)) automatic = resolve(*config, url);
  return windows_route(*config, automatic, *target);
}

bool system_proxy_per_site() { return true; }

std::string environment_proxy() { return {}; }

}  // namespace quenlow

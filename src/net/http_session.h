#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// One HTTP client session for the run: connections and cookies carry over
// between requests. Only HTTPS, verified against the built-in root certificates.
class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // The raw body of the response to a GET, whatever its status; no value when
  // the request failed (connection, TLS, time-out, redirect loop, too large...).
  virtual std::optional<std::string> get(const std::string& url) = 0;
};

// The platform's session, trusting only the root certificates in ca_pem (the
// program passes its built-in list). Cheap to make: the client starts on the first request.
std::unique_ptr<HttpSession> make_http_session(std::string_view ca_pem);

}  // namespace quenlow

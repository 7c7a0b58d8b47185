/*
 * Turns a Failure into the text the reader sees. The kind selects the message, and the other
 * fields only fill in or vary the wording of some kinds: or_proxy swaps in a second text, seconds
 * and code are printed as numbers. Nothing is kept between calls.
 */
#include "net/failure_reason.h"

#include "console/concat.h"
#include "console/messages.h"

namespace quenlow {

std::string failure_reason(const Failure& failure) {
  // The proxy_ kinds ignore this flag, since they are about the proxy already.
  const bool either = failure.or_proxy;
  switch (failure.kind) {
    case FailureKind::certificate:
      return std::string(either ? msg::WHY_CERTIFICATE_OR_PROXY : msg::WHY_CERTIFICATE);
    case FailureKind::secure_connection:
      return std::string(either ? msg::WHY_SECURE_CONNECTION_OR_PROXY : msg::WHY_SECURE_CONNECTION);
    case FailureKind::host_not_found:
      return std::string(msg::WHY_HOST_NOT_FOUND);
    case FailureKind::refused:
      return std::string(either ? msg::WHY_REFUSED_OR_PROXY : msg::WHY_REFUSED);
    case FailureKind::timed_out:
      // The number's temporary string lives until the whole return expression is done, so concat
      // can read it even through a view.
      return concat({either ? msg::WHY_TIMED_OUT_OR_PROXY : msg::WHY_TIMED_OUT, " ",
                     std::to_string(failure.seconds), " ", msg::WHY_TIMED_OUT_END});
    case FailureKind::too_slow:
      return concat(
          {msg::WHY_TOO_SLOW, " ", std::to_string(failure.seconds), " ", msg::WHY_TOO_SLOW_END});
    case FailureKind::redirect_to_http:
      return std::string(msg::WHY_REDIRECT_TO_HTTP);
    case FailureKind::redirect_to_other_site:
      return std::string(msg::WHY_REDIRECT_TO_OTHER_SITE);
    case FailureKind::bad_response:
      return std::string(either ? msg::WHY_BAD_RESPONSE_OR_PROXY : msg::WHY_BAD_RESPONSE);
    case FailureKind::busy:
      // No blank is added before the number here, unlike in the two waits above.
      return concat({msg::WHY_BUSY, std::to_string(failure.seconds), " ", msg::WHY_BUSY_END});
    case FailureKind::proxy_unreachable:
      return std::string(msg::WHY_PROXY_UNREACHABLE);
    case FailureKind::proxy_refused:
      return std::string(msg::WHY_PROXY_REFUSED);
    case FailureKind::proxy_password:
      return std::string(msg::WHY_PROXY_PASSWORD);
    case FailureKind::proxy_certificate:
      return std::string(msg::WHY_PROXY_CERTIFICATE);
    case FailureKind::proxy_bad_response:
      return std::string(msg::WHY_PROXY_BAD_RESPONSE);
    // Leaves the switch, so the last return serves this kind and any value without a case.
    case FailureKind::other:
      break;
  }
  return concat({msg::WHY_OTHER, std::to_string(failure.code), msg::WHY_OTHER_END});
}

}  // namespace quenlow

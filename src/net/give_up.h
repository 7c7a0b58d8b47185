#pragma once

// When a page is given up, for the contents page and every chapter alike:
// what is waited out, and what is given up and when. The fetcher asks this
// table after every attempt that brought no page it could use.

#include <array>
#include <cstdint>
#include <optional>

#include "net/failure.h"

namespace quenlow {

// The pause after a failed attempt, unless the rule or the site asks for longer.
inline constexpr int RETRY_PAUSE_MS = 5000;

// What an attempt that brought no usable page says about the page.
enum class Setback {
  // The site or the way to it is down, broken or busy: no answer, a refused
  // or reset connection, a time-out, a TLS failure, a broken answer, any 5xx,
  // 429. Asking again is all there is to do.
  outage,
  // The site answered, but not with the page's text: a 404, 410 or any other
  // 4xx, or a page without what it is read for.
  not_there,
  // A wrong answer of the site's that a deploy or a restart may give for a
  // while: a redirect loop, a redirect to another scheme or to an address
  // curl cannot read, headers over curl's limit.
  may_pass,
  // An address that cannot be sent: nothing reached the site.
  never_sent,
};

struct GiveUpRule {
  int attempts = 0;   // given up at the attempt that makes this many; 0: never
  int lasted_ms = 0;  // and not before the first of them is this long past
  // The pause doubles after each of them, as far as lasted_ms, so that a
  // wrong answer that lasts costs few attempts.
  bool pause_grows = false;
};

// Indexed by Setback. Pages not there are quick on purpose: a book with a
// hundred removed chapters must still end in minutes.
inline constexpr std::array<GiveUpRule, 4> GIVE_UP_RULES = {{
    {0, 0, false},         // outage: waited out, however long
    {3, 0, false},         // not_there: three attempts, 5 s apart
    {3, 60 * 1000, true},  // may_pass: three attempts and a minute
    {1, 0, false},         // never_sent: at once
}};

constexpr const GiveUpRule& give_up_rule(Setback setback) {
  return GIVE_UP_RULES[static_cast<int>(setback)];
}

constexpr Setback setback_of(FailureKind kind) {
  switch (kind) {
    case FailureKind::redirect_to_http:
    case FailureKind::redirect_to_other_scheme:
    case FailureKind::redirect_loop:
    case FailureKind::headers_too_large:
    case FailureKind::bad_location:
      return Setback::may_pass;
    case FailureKind::bad_address:
    case FailureKind::address_too_long:
      return Setback::never_sent;
    default:
      return Setback::outage;
  }
}

// An answer with this status is an outage, whatever its body holds: a server
// error page is no chapter, and a busy page is none either.
constexpr bool is_outage_status(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

// One page's setbacks so far, and what comes after the next one.
class PageAttempts {
 public:
  // After a failed attempt: the pause before the next one, at least
  // asked_ms; none when the page is given up.
  std::optional<int> after(Setback setback, int asked_ms = RETRY_PAUSE_MS);
  // The attempts that met this setback.
  int count(Setback setback) const { return counts_[static_cast<int>(setback)].attempts; }

 private:
  struct Count {
    int attempts = 0;
    std::int64_t since_ms = 0;  // when the first came, on the clock of the pauses
  };
  std::array<Count, GIVE_UP_RULES.size()> counts_{};
  // The pauses so far: how long the page has been asked for, at least.
  std::int64_t paused_ms_ = 0;
};

}  // namespace quenlow

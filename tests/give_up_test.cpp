#include "net/give_up.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quenlow {
namespace {

// Every kind of failure, and every status, has its setback.
TEST(GiveUp, EachFailureAndStatusHasItsSetback) {
  const struct {
    FailureKind kind;
    Setback setback;
  } kinds[] = {
      {FailureKind::certificate, Setback::outage},
      {FailureKind::secure_connection, Setback::outage},
      {FailureKind::host_not_found, Setback::outage},
      {FailureKind::refused, Setback::outage},
      {FailureKind::timed_out, Setback::outage},
      {FailureKind::too_slow, Setback::outage},
      {FailureKind::redirect_to_other_site, Setback::outage},
      {FailureKind::bad_response, Setback::outage},
      {FailureKind::busy, Setback::outage},
      {FailureKind::server_error, Setback::outage},
      {FailureKind::proxy_unreachable, Setback::outage},
      {FailureKind::proxy_refused, Setback::outage},
      {FailureKind::proxy_password, Setback::outage},
      {FailureKind::proxy_certificate, Setback::outage},
      {FailureKind::proxy_bad_response, Setback::outage},
      {FailureKind::proxy_cannot_reach_site, Setback::outage},
      {FailureKind::other, Setback::outage},
      {FailureKind::redirect_to_http, Setback::may_pass},
      {FailureKind::redirect_loop, Setback::may_pass},
      {FailureKind::redirect_to_other_scheme, Setback::may_pass},
      {FailureKind::headers_too_large, Setback::may_pass},
      {FailureKind::bad_location, Setback::may_pass},
      {FailureKind::bad_address, Setback::never_sent},
      {FailureKind::address_too_long, Setback::never_sent},
  };
  for (const auto& c : kinds) {
    EXPECT_EQ(setback_of(c.kind), c.setback) << static_cast<int>(c.kind);
  }
  // An outage whatever its page holds; any other answer is read, and is not
  // there when it lacks its text.
  const struct {
    long status;
    bool outage;
  } statuses[] = {
      {200, false}, {203, false}, {301, false}, {304, false}, {400, false}, {404, false},
      {410, false}, {428, false}, {429, true},  {431, false}, {499, false}, {500, true},
      {502, true},  {503, true},  {504, true},  {599, true},  {600, false}, {0, false},
  };
  for (const auto& c : statuses) EXPECT_EQ(is_outage_status(c.status), c.outage) << c.status;
}

// For each setback, the pauses a page gets while it lasts, and the attempt it
// is given up at (none: never, here within 100 attempts).
TEST(GiveUp, EachSetbackHasItsRule) {
  const struct {
    const char* what;
    Setback setback;
    std::vector<int> pauses;
  } cases[] = {
      {"a page not there: three attempts, 5 s apart", Setback::not_there, {5000, 5000}},
      {"a wrong answer: a minute and three attempts, few of them",
       Setback::may_pass,
       {5000, 10000, 20000, 25000}},
      {"an address that cannot be sent: at once", Setback::never_sent, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageAttempts attempts;
    std::vector<int> pauses;
    while (const std::optional<int> pause = attempts.after(c.setback)) pauses.push_back(*pause);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(attempts.count(c.setback), static_cast<int>(c.pauses.size()) + 1);
  }
  PageAttempts outage;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(outage.after(Setback::outage), RETRY_PAUSE_MS);
  // A busy site's wait is kept; a shorter one is the usual pause.
  EXPECT_EQ(outage.after(Setback::outage, 60000), 60000);
  EXPECT_EQ(outage.after(Setback::outage, 10), RETRY_PAUSE_MS);
}

// The setbacks of one page are counted apart, but time is the page's: an
// outage's pauses count towards the minute a wrong answer must last, and the
// pause never waits past it for nothing.
TEST(GiveUp, OutagesBetweenCountAsTime) {
  PageAttempts attempts;
  EXPECT_EQ(attempts.after(Setback::may_pass), 5000);
  EXPECT_EQ(attempts.after(Setback::outage, 50000), 50000);
  EXPECT_EQ(attempts.after(Setback::not_there), 5000);
  // 60 s have gone: the least pause, until the third attempt gives up.
  EXPECT_EQ(attempts.after(Setback::may_pass), 5000);
  EXPECT_EQ(attempts.after(Setback::may_pass), std::nullopt);
  EXPECT_EQ(attempts.count(Setback::may_pass), 3);
  EXPECT_EQ(attempts.count(Setback::not_there), 1);
  EXPECT_EQ(attempts.after(Setback::not_there), 5000);
  EXPECT_EQ(attempts.after(Setback::not_there), std::nullopt);
}

}  // namespace
}  // namespace quenlow

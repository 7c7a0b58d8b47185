#include "net/page_fetcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/lines.h"
#include "console/messages.h"
#include "fakes.h"
#include "net/give_up.h"
#include "net/request_address.h"

namespace quenlow {
namespace {

const std::string FAILED = std::string(msg::REQUEST_FAILED) + "\n";

std::string reason_line(const Failure& failure) { return line::reason(failure) + "\n"; }

// A run of failed attempts of one kind with the usual pause: the reason
// follows the first message, and comes again every REASON_AGAIN_ATTEMPTS.
std::string failure_lines(int count, const Failure& failure = {}) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += FAILED + (i % REASON_AGAIN_ATTEMPTS == 0 ? reason_line(failure) : "");
  }
  return lines;
}

HttpResult failed(FailureKind kind, int seconds = 0) { return {std::nullopt, {kind, seconds}}; }

HttpResult page(std::string text) { return {HttpResponse{std::move(text), 200, std::nullopt}, {}}; }

// Hears the fetcher as the run does, each event written as the run words it;
// a page whose text begins "no text" lacks what it is read for.
struct Heard : FetchStatus {
  bool holds_text(const FetchedPage& page) override {
    ++reads;
    return !page.text.starts_with("no text");
  }
  void attempt_failed(const Failure& failure, bool again, bool with_reason) override {
    if (again) out += FAILED;
    if (with_reason) out += reason_line(failure);
  }
  void page_without_text() override { out += "without text\n"; }
  void cookies_dropped() override { out += std::string(msg::COOKIES_DROPPED) + "\n"; }
  std::string out;
  int reads = 0;
};

// The fetcher over fakes that record, the session answering as given.
struct Fetching {
  explicit Fetching(std::vector<std::optional<std::string>> bodies) : session(std::move(bodies)) {}
  explicit Fetching(std::vector<std::optional<HttpResponse>> script) : session(std::move(script)) {}
  explicit Fetching(std::vector<HttpResult> script) : session(std::move(script)) {}
  FakeHttpSession session;
  Heard heard;
  FakePause pause;
  FakeWallClock wall_clock;
  RetryingFetcher fetcher{session, pause, wall_clock};
};

TEST(RetryingFetcher, FirstAttemptSucceedsWithoutMessageOrPause) {
  Fetching f({"<html>page</html>"});
  auto& [session, heard, pause, wall_clock, fetcher] = f;

  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).text, "<html>page</html>");
  EXPECT_EQ(session.urls.size(), 1u);
  EXPECT_EQ(heard.out, "");
  EXPECT_TRUE(pause.pauses.empty());
}

TEST(RetryingFetcher, OneFailureThenSuccessGivesOneMessageOnePauseAndTheSecondBody) {
  Fetching f({std::nullopt, "second"});
  auto& [session, heard, pause, wall_clock, fetcher] = f;

  EXPECT_EQ(fetcher.get_page("https://site/1_1/2.html", heard).text, "second");
  EXPECT_EQ(heard.out, failure_lines(1));
  EXPECT_EQ(pause.pauses, std::vector<int>{5000});
  EXPECT_EQ(session.urls, std::vector<std::string>(2, "https://site/1_1/2.html"));
}

TEST(RetryingFetcher, EveryFailedAttemptPrintsBeforeItsPause) {
  Fetching f({std::nullopt, std::nullopt, std::nullopt, std::nullopt, "late"});
  auto& [session, heard, pause, wall_clock, fetcher] = f;
  // The message of an attempt must already be out when its pause starts.
  std::vector<std::string> seen_at_pause;
  pause.on_pause = [&f, &seen_at_pause] { seen_at_pause.push_back(f.heard.out); };

  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).text, "late");
  EXPECT_EQ(heard.out, failure_lines(4));
  EXPECT_EQ(pause.pauses, std::vector<int>(4, RETRY_PAUSE_MS));
  ASSERT_EQ(seen_at_pause.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen_at_pause[i], failure_lines(i + 1));
  EXPECT_EQ(session.urls.size(), 5u);
}

TEST(RetryingFetcher, EmptyBodyIsASuccess) {
  Fetching f({""});
  auto& [session, heard, pause, wall_clock, fetcher] = f;

  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).text, "");
  EXPECT_TRUE(pause.pauses.empty());
}

TEST(RetryingFetcher, AsksForTheRequestAddressAndReturnsTheText) {
  const std::string url = "https://site/1_1/第 1.html";
  Fetching f({std::nullopt, "text"});
  auto& [session, heard, pause, wall_clock, fetcher] = f;

  EXPECT_EQ(fetcher.get_page(url, heard).text, "text");
  EXPECT_EQ(session.urls, std::vector<std::string>(2, request_address(url)));
}

HttpResponse answer(long status, std::optional<std::string> retry_after,
                    std::string text = "<html>busy</html>") {
  return HttpResponse{std::move(text), status, std::move(retry_after)};
}

// A busy site's answer is tried again after the wait it asked for, never
// sooner than after the usual pause, with the failed-attempt message; without
// a wait asked, after the usual pause. Any other 5xx is an outage too, its
// page never read; every other answer, whatever its status, is the page.
TEST(RetryingFetcher, WaitsAsABusySiteAsks) {
  const std::int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  const struct {
    const char* what;
    HttpResponse first;
    std::vector<int> pauses;  // empty: the first answer is the page
  } cases[] = {
      {"429, seconds", answer(429, "12"), {12000}},
      {"503, seconds", answer(503, "7"), {7000}},
      {"no wait: the usual pause", answer(429, "0"), {RETRY_PAUSE_MS}},
      {"shorter than the usual pause", answer(503, "4"), {RETRY_PAUSE_MS}},
      {"as long as the usual pause", answer(503, "5"), {RETRY_PAUSE_MS}},
      {"zeros before", answer(429, "0006"), {6000}},
      {"spaces around", answer(429, " 7 "), {7000}},
      {"ten minutes", answer(429, "600"), {600000}},
      {"longer counts as ten minutes", answer(503, "601"), {600000}},
      {"far longer", answer(503, "99999999999999999999"), {600000}},
      {"date, IMF form", answer(429, "Sun, 06 Nov 1994 08:50:07 GMT"), {30000}},
      {"date, RFC 850 form", answer(503, "Sunday, 06-Nov-94 08:49:47 GMT"), {10000}},
      {"date, asctime form", answer(503, "Sun Nov  6 08:49:42 1994"), {5000}},
      {"date a day ahead", answer(429, "Mon, 07 Nov 1994 08:49:37 GMT"), {600000}},
      {"date now", answer(429, "Sun, 06 Nov 1994 08:49:37 GMT"), {RETRY_PAUSE_MS}},
      {"date sooner than the usual pause",
       answer(503, "Sun, 06 Nov 1994 08:49:39 GMT"),
       {RETRY_PAUSE_MS}},
      {"date past", answer(429, "Sun, 06 Nov 1994 08:00:00 GMT"), {RETRY_PAUSE_MS}},
      {"date long past", answer(503, "Thu, 01 Jan 1970 00:00:00 GMT"), {RETRY_PAUSE_MS}},
      {"unreadable", answer(429, "soon"), {RETRY_PAUSE_MS}},
      {"negative", answer(429, "-5"), {RETRY_PAUSE_MS}},
      {"fraction", answer(503, "1.5"), {RETRY_PAUSE_MS}},
      {"empty", answer(429, ""), {RETRY_PAUSE_MS}},
      {"bad date", answer(429, "Sun, 06 Nov 1994 25:49:37 GMT"), {RETRY_PAUSE_MS}},
      // Read as curl reads dates: a day past the month's end runs on into the next.
      {"31 November is 1 December", answer(429, "Sun, 31 Nov 1994 08:49:37 GMT"), {600000}},
      {"429 without Retry-After", answer(429, std::nullopt), {RETRY_PAUSE_MS}},
      {"503 without Retry-After", answer(503, std::nullopt), {RETRY_PAUSE_MS}},
      {"500 with Retry-After", answer(500, "12"), {RETRY_PAUSE_MS}},
      {"502", answer(502, std::nullopt), {RETRY_PAUSE_MS}},
      {"599", answer(599, std::nullopt), {RETRY_PAUSE_MS}},
      {"200 with Retry-After", answer(200, "12"), {}},
      {"404 with Retry-After", answer(404, "12"), {}},
      {"301 with Retry-After", answer(301, "12"), {}},
      {"600", answer(600, std::nullopt), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fetching f(
        std::vector<std::optional<HttpResponse>>{c.first, answer(200, std::nullopt, "the page")});
    auto& [session, heard, pause, wall_clock, fetcher] = f;
    wall_clock.now = now;

    const std::string text = fetcher.get_page("https://site/1_1/1.html", heard).text;
    EXPECT_EQ(pause.pauses, c.pauses);
    const long status = c.first.status;
    const Failure failure = status == 429 || status == 503
                                ? Failure{FailureKind::busy, (c.pauses[0] + 999) / 1000}
                                : Failure{FailureKind::server_error, 0, static_cast<int>(status)};
    EXPECT_EQ(heard.out, c.pauses.empty() ? "" : failure_lines(1, failure));
    EXPECT_EQ(text, c.pauses.empty() ? c.first.text : "the page");
    EXPECT_EQ(heard.reads, 1);
  }
}

// Busy answers and failed requests mixed: each waits its own time, and the
// message is out before each pause.
TEST(RetryingFetcher, BusyAnswersAndFailuresInTurn) {
  Fetching f(std::vector<std::optional<HttpResponse>>{
      answer(429, "8"), std::nullopt, answer(503, "Sun, 06 Nov 1994 08:49:57 GMT"),
      answer(429, "later"), answer(200, std::nullopt, "page")});
  auto& [session, heard, pause, wall_clock, fetcher] = f;
  std::vector<std::string> seen_at_pause;
  // The fixture, not its bindings: older clang cannot capture a structured binding.
  pause.on_pause = [&f, &seen_at_pause] {
    seen_at_pause.push_back(f.heard.out);
    f.wall_clock.now += 1;  // the day goes on between attempts
  };

  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).text, "page");
  EXPECT_EQ(pause.pauses, (std::vector<int>{8000, RETRY_PAUSE_MS, 18000, RETRY_PAUSE_MS}));
  // A busy answer after a failure of another kind is a new kind again; a
  // busy answer with another wait is news too.
  const std::string lines[] = {
      failure_lines(1, {FailureKind::busy, 8}),
      failure_lines(1, {}),
      failure_lines(1, {FailureKind::busy, 18}),
      failure_lines(1, {FailureKind::busy, 5}),
  };
  ASSERT_EQ(seen_at_pause.size(), 4u);
  std::string out;
  for (int i = 0; i < 4; ++i) {
    out += lines[i];
    EXPECT_EQ(seen_at_pause[i], out);
  }
}

// One message per failed attempt; the reason at a page's first failure and
// whenever the failure differs from the attempt before: its kind, or the
// time it names.
TEST(RetryingFetcher, ReasonLineWhenTheFailureIsNew) {
  const Failure timed_out{FailureKind::timed_out, 5};
  const Failure refused{FailureKind::refused};
  const Failure certificate{FailureKind::certificate};
  Fetching f(std::vector<HttpResult>{
      failed(FailureKind::timed_out, 5), failed(FailureKind::timed_out, 10),
      failed(FailureKind::refused), failed(FailureKind::refused), failed(FailureKind::certificate),
      failed(FailureKind::refused), page("first"),
      // The next page: its first failure has its reason, though the kind is the last one's.
      failed(FailureKind::refused), page("second")});
  auto& [session, heard, pause, wall_clock, fetcher] = f;

  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).text, "first");
  EXPECT_EQ(heard.out, failure_lines(1, timed_out) +
                           failure_lines(1, {FailureKind::timed_out, 10}) +
                           failure_lines(2, refused) + failure_lines(1, certificate) +
                           failure_lines(1, refused));
  heard.out.clear();
  EXPECT_EQ(fetcher.get_page("https://site/1_1/1.html", heard).text, "second");
  EXPECT_EQ(heard.out, failure_lines(1, refused));
  EXPECT_EQ(pause.pauses, std::vector<int>(7, RETRY_PAUSE_MS));
}

// While one failure goes on, its reason comes again before the failed-attempt
// lines push it out of view: after REASON_AGAIN_ATTEMPTS attempts or a minute
// of retrying (pauses and the attempts' own waits), whichever comes first. A
// busy site's changed wait is shown at once.
TEST(RetryingFetcher, ReasonComesAgainWhileTheFailureGoesOn) {
  const HttpResult refused = failed(FailureKind::refused);
  const HttpResult timed_out_40 = failed(FailureKind::timed_out, 40);
  auto busy = [](const char* retry_after) { return HttpResult{answer(503, retry_after), {}}; };
  const struct {
    const char* what;
    std::vector<HttpResult> script;  // then the page
    std::string shown;               // per failed attempt: 'R' with its reason, '.' without
  } cases[] = {
      {"every fifth attempt at the usual pause", std::vector<HttpResult>(12, refused),
       "R....R....R."},
      {"a minute of 30 s waits", std::vector<HttpResult>(5, busy("30")), "R.R.R"},
      {"a wait of a minute or more: every time", std::vector<HttpResult>(3, busy("600")), "RRR"},
      {"a changed wait at once",
       {busy("5"), busy("30"), busy("30"), busy("5"), busy("600")},
       "RR.RR"},
      {"long time-outs count their own wait", std::vector<HttpResult>(5, timed_out_40), "R.R.R"},
      {"another kind starts the count again",
       {refused, refused, refused, busy("6"), refused},
       "R..RR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HttpResult> script = c.script;
    script.push_back(page("page"));
    Fetching f(script);
    auto& [session, heard, pause, wall_clock, fetcher] = f;

    EXPECT_EQ(fetcher.get_page("https://site/1_1/1.html", heard).text, "page");
    std::string expected;
    for (std::size_t i = 0; i < c.script.size(); ++i) {
      expected += FAILED;
      if (c.shown[i] != 'R') continue;
      const HttpResult& attempt = c.script[i];
      expected += reason_line(attempt.response ? Failure{FailureKind::busy, pause.pauses[i] / 1000}
                                               : attempt.failure);
    }
    EXPECT_EQ(heard.out, expected);
  }
}

// After a time-out, or an attempt cut below the rate floor, the next attempt
// of the page waits twice as long, up to 40 s; after one cut below the floor
// its window is twice as long too, up to MAX_SLOW_WINDOW_S (a byte a second),
// so that a page steadier than that comes in the end. Other failures keep
// both; the next page starts again at FIRST_WAIT_S and SLOW_WINDOW_S.
TEST(RetryingFetcher, LimitsGrowAfterEachSlowAttempt) {
  const HttpResult timed_out = failed(FailureKind::timed_out, 0);
  const HttpResult too_slow = failed(FailureKind::too_slow, SLOW_WINDOW_S);
  const HttpResult refused = failed(FailureKind::refused);
  const HttpResult busy{answer(503, "3"), {}};
  const struct {
    const char* what;
    std::vector<HttpResult> script;  // then the page, then the next page at once
    std::vector<int> waits;
    std::vector<int> windows;
  } cases[] = {
      {"first attempt", {}, {5}, {20}},
      {"time-outs",
       {timed_out, timed_out, timed_out, timed_out, timed_out, timed_out},
       {5, 10, 20, 40, 40, 40, 40},
       {20, 20, 20, 20, 20, 20, 20}},
      {"other failures keep the wait",
       {timed_out, refused, timed_out, busy, refused},
       {5, 10, 10, 20, 20, 20},
       {20, 20, 20, 20, 20, 20}},
      {"too slow",
       {too_slow, too_slow, too_slow, too_slow, too_slow, too_slow, too_slow},
       {5, 10, 20, 40, 40, 40, 40, 40},
       {20, 40, 80, 160, 320, 640, 1024, 1024}},
      {"time-outs keep the window",
       {timed_out, too_slow, timed_out},
       {5, 10, 20, 40},
       {20, 20, 40, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HttpResult> script = c.script;
    script.push_back(page("page"));
    script.push_back(page("next page"));
    Fetching f(script);
    auto& [session, heard, pause, wall_clock, fetcher] = f;

    EXPECT_EQ(fetcher.get_page("https://site/1_1/1.html", heard).text, "page");
    EXPECT_EQ(session.waits, c.waits);
    EXPECT_EQ(session.slow_windows, c.windows);
    EXPECT_EQ(fetcher.get_page("https://site/1_1/2.html", heard).text, "next page");
    EXPECT_EQ(session.waits.back(), FIRST_WAIT_S);
    EXPECT_EQ(session.slow_windows.back(), SLOW_WINDOW_S);
  }
}

// The give-up rules at the fetcher: a wrong answer of the site's is given up
// once it has lasted a minute and three attempts, the pauses growing so that
// attempts stay few; an address that cannot be sent at once; a page without
// its text after three attempts. Outages alone are tried for ever; they
// count no attempt of the others, but their pauses count as time.
TEST(RetryingFetcher, GivesUpByTheRules) {
  const HttpResult loop = failed(FailureKind::redirect_loop);
  const HttpResult refused = failed(FailureKind::refused);
  const HttpResult no_text = page("no text here");
  const struct {
    const char* what;
    std::vector<HttpResult> script;  // then, if still asked, the page
    std::optional<Failure> gave_up;  // none: the page came, or came without text
    int attempts;                    // of the setback given up for
    std::vector<int> pauses;
    std::string lines;  // per attempt: 'R' failed with its reason, '.' without, 'r' its
                        // reason alone, 'x' nothing, 'u' without text, ' ' the page
  } cases[] = {
      {"a redirect loop that lasts",
       {loop, loop, loop, loop, loop},
       Failure{FailureKind::redirect_loop},
       5,
       {5000, 10000, 20000, 25000},
       "R...r"},
      {"every wrong answer counts",
       {loop, failed(FailureKind::redirect_to_other_scheme), failed(FailureKind::headers_too_large),
        failed(FailureKind::bad_location), failed(FailureKind::redirect_to_http)},
       Failure{FailureKind::redirect_to_http},
       5,
       {5000, 10000, 20000, 25000},
       "RRRRr"},
      {"a wrong answer that passes",
       {loop, loop, loop},
       std::nullopt,
       0,
       {5000, 10000, 20000},
       "R.. "},
      {"an outage's pause is time, not an attempt",
       {loop, HttpResult{answer(503, "60"), {}}, loop, loop},
       Failure{FailureKind::redirect_loop},
       3,
       {5000, 60000, 5000},
       "RRRx"},
      {"an address too long",
       {failed(FailureKind::address_too_long)},
       Failure{FailureKind::address_too_long},
       1,
       {},
       "r"},
      {"an address curl cannot read",
       {failed(FailureKind::bad_address)},
       Failure{FailureKind::bad_address},
       1,
       {},
       "r"},
      {"outages go on for ever", std::vector<HttpResult>(12, refused), std::nullopt, 0,
       std::vector<int>(12, 5000), "R....R....R. "},
      {"without its text three times",
       {no_text, no_text, no_text},
       std::nullopt,
       0,
       {5000, 5000},
       "uux"},
      {"without its text, counted across an outage",
       {no_text, refused, no_text, no_text},
       std::nullopt,
       0,
       {5000, 5000, 5000},
       "uRux"},
      {"each page counts its own", {loop, loop}, std::nullopt, 0, {5000, 10000}, "R. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HttpResult> script = c.script;
    script.push_back(page("page"));
    // The next page starts its count again: one wrong answer, then it.
    script.push_back(loop);
    script.push_back(page("next page"));
    Fetching f(script);
    auto& [session, heard, pause, wall_clock, fetcher] = f;

    const FetchedPage fetched = fetcher.get_page("https://site/1_1/1.html", heard);
    EXPECT_EQ(fetched.gave_up, c.gave_up);
    EXPECT_EQ(fetched.attempts, c.attempts);
    const bool came = c.lines.back() == ' ';
    EXPECT_EQ(fetched.text, came ? "page" : c.gave_up ? "" : "no text here");
    std::string expected;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const char l = c.lines[i];
      if (l == ' ' || l == 'x') continue;
      if (l == 'u') {
        expected += "without text\n";
        continue;
      }
      const HttpResult& attempt = c.script[i];
      const Failure failure = attempt.response ? Failure{FailureKind::busy, 60} : attempt.failure;
      if (l != 'r') expected += FAILED;
      if (l != '.') expected += reason_line(failure);
    }
    EXPECT_EQ(heard.out, expected);
    EXPECT_EQ(session.urls.size(), c.lines.size());
    EXPECT_EQ(pause.pauses, c.pauses);
    if (!came) continue;
    EXPECT_EQ(fetcher.get_page("https://site/1_1/2.html", heard).text, "next page");
  }
}

// The page says where it came from: the session's account after redirects,
// else the address asked for, as it was asked.
TEST(RetryingFetcher, PageCarriesTheAddressItCameFrom) {
  HttpResponse moved{"moved", 200, std::nullopt};
  moved.url = "https://site/book/8_2/";
  Fetching f(std::vector<std::optional<HttpResponse>>{moved, HttpResponse{"here", 200, {}}});
  auto& [session, heard, pause, wall_clock, fetcher] = f;
  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).url, "https://site/book/8_2/");
  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).url, "https://site/1_1/");
}

// The session says each time it dropped cookies; the reader is told once a run.
TEST(RetryingFetcher, DroppedCookiesAreToldOnce) {
  HttpResponse dropped{"page", 200, std::nullopt};
  dropped.cookies_dropped = true;
  HttpResponse busy{"busy", 503, "7"};
  busy.cookies_dropped = true;
  Fetching f(std::vector<std::optional<HttpResponse>>{HttpResponse{"first", 200, {}}, busy, dropped,
                                                      dropped});
  auto& [session, heard, pause, wall_clock, fetcher] = f;
  EXPECT_EQ(fetcher.get_page("https://site/1_1/", heard).text, "first");
  EXPECT_EQ(heard.out, "");
  EXPECT_EQ(fetcher.get_page("https://site/1_1/1.html", heard).text, "page");
  EXPECT_EQ(fetcher.get_page("https://site/1_1/2.html", heard).text, "page");
  const std::string told = std::string(msg::COOKIES_DROPPED) + "\n";
  EXPECT_EQ(heard.out, told + FAILED + reason_line({FailureKind::busy, 7}));
}

}  // namespace
}  // namespace quenlow

#include "net/page_fetcher.h"

#include <gtest/gtest.h>

#include <string>

#include "console/messages.h"
#include "fakes.h"
#include "net/request_address.h"
#include "net/utf8_decode.h"

namespace quenlow {
namespace {

std::string failure_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += std::string(msg::REQUEST_FAILED) + "\n";
  return lines;
}

TEST(RetryingFetcher, FirstAttemptSucceedsWithoutMessageOrPause) {
  FakeHttpSession session({"<html>page</html>"});
  FakeConsole console;
  FakePause pause;
  RetryingFetcher fetcher(session, console, pause);

  EXPECT_EQ(fetcher.get_html("https://site/1_1/"), "<html>page</html>");
  EXPECT_EQ(session.urls.size(), 1u);
  EXPECT_EQ(console.out, "");
  EXPECT_TRUE(pause.pauses.empty());
}

TEST(RetryingFetcher, OneFailureThenSuccessGivesOneMessageOnePauseAndTheSecondBody) {
  FakeHttpSession session({std::nullopt, "second"});
  FakeConsole console;
  FakePause pause;
  RetryingFetcher fetcher(session, console, pause);

  EXPECT_EQ(fetcher.get_html("https://site/1_1/2.html"), "second");
  EXPECT_EQ(console.out, failure_lines(1));
  EXPECT_EQ(pause.pauses, std::vector<int>{5000});
  EXPECT_EQ(session.urls, std::vector<std::string>(2, "https://site/1_1/2.html"));
}

TEST(RetryingFetcher, EveryFailedAttemptPrintsBeforeItsPause) {
  FakeHttpSession session({std::nullopt, std::nullopt, std::nullopt, std::nullopt, "late"});
  FakeConsole console;
  FakePause pause;
  // The message of an attempt must already be out when its pause starts.
  std::vector<std::string> seen_at_pause;
  pause.on_pause = [&] { seen_at_pause.push_back(console.out); };
  RetryingFetcher fetcher(session, console, pause);

  EXPECT_EQ(fetcher.get_html("https://site/1_1/"), "late");
  EXPECT_EQ(console.out, failure_lines(4));
  EXPECT_EQ(pause.pauses, std::vector<int>(4, RETRY_PAUSE_MS));
  ASSERT_EQ(seen_at_pause.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen_at_pause[i], failure_lines(i + 1));
  EXPECT_EQ(session.urls.size(), 5u);
}

TEST(RetryingFetcher, EmptyBodyIsASuccess) {
  FakeHttpSession session({""});
  FakeConsole console;
  FakePause pause;
  RetryingFetcher fetcher(session, console, pause);

  EXPECT_EQ(fetcher.get_html("https://site/1_1/"), "");
  EXPECT_TRUE(pause.pauses.empty());
}

TEST(RetryingFetcher, AsksForTheRequestAddressAndDecodesTheBody) {
  const std::string url = "https://site/1_1/第 1.html";
  const std::string body = "ok \xff\xfe end";
  FakeHttpSession session({std::nullopt, body});
  FakeConsole console;
  FakePause pause;
  RetryingFetcher fetcher(session, console, pause);

  EXPECT_EQ(fetcher.get_html(url), decode_utf8(body));
  EXPECT_EQ(session.urls, std::vector<std::string>(2, request_address(url)));
}

}  // namespace
}  // namespace quenlow

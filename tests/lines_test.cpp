/*
 * Checks the Chinese sentences shown to the reader by building failures and file errors by hand,
 * passing them to the functions of namespace line and inspecting the text that comes back. Some
 * tests look only for key words and numbers, so the wording around them may change; others compare
 * a whole sentence and must be edited along with it. Limits mostly come from the constants the
 * program uses, so that text and behaviour can't drift apart. The last test runs over the
 * sentences together and looks for blanks that were left unfilled.
 */
#include "console/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/file_reason.h"
#include "console/messages.h"
#include "net/http_session.h"

namespace quenlow {
namespace {

// The words a reader looks for, and the numbers the reason must give.
TEST(Lines, EachFailureReasonSaysWhatHappened) {
  // The initialisers give the kind, then the seconds, then a code, then a flag for failures that
  // may lie with either the site or the proxy. With the flag set, the expected words name both.
  // The space before some numbers makes the whole number match: " 100" is not found in " 2100",
  // but "100" would be.
  const struct {
    Failure failure;
    std::vector<std::string> words;
  } cases[] = {
      {{FailureKind::certificate}, {"证书", "日期和时间", "HTTPS", "太旧"}},
      {{FailureKind::secure_connection}, {"安全连接"}},
      {{FailureKind::host_not_found}, {"域名"}},
      {{FailureKind::refused}, {"拒绝"}},
      {{FailureKind::timed_out, 20}, {"超时", "网站 20 秒内"}},
      {{FailureKind::too_slow, SLOW_WINDOW_S},
       {"太慢：" + std::to_string(SLOW_WINDOW_S) + " 秒内",
        " " + std::to_string(SLOW_MIN_BYTES) + " 字节"}},
      {{FailureKind::redirect_to_http}, {"http"}},
      {{FailureKind::redirect_to_other_site}, {"其他网站"}},
      {{FailureKind::bad_response}, {"回应"}},
      {{FailureKind::busy, 12}, {"繁忙", "12 秒"}},
      {{FailureKind::server_error, 0, 502}, {"网站暂时出错（代码 502）"}},
      {{FailureKind::proxy_unreachable}, {"代理"}},
      {{FailureKind::proxy_refused}, {"代理"}},
      {{FailureKind::proxy_password}, {"代理", "密码"}},
      {{FailureKind::proxy_certificate}, {"代理服务器的证书"}},
      {{FailureKind::proxy_bad_response}, {"代理服务器的回应"}},
      {{FailureKind::certificate, 0, 0, true}, {"网站或代理服务器的证书", "日期和时间"}},
      {{FailureKind::secure_connection, 0, 0, true}, {"代理服务器", "网站", "安全连接"}},
      {{FailureKind::refused, 0, 0, true}, {"网站或代理服务器"}},
      {{FailureKind::timed_out, 5, 0, true}, {"超时", "网站或代理服务器 5 秒内"}},
      {{FailureKind::bad_response, 0, 0, true}, {"网站或代理服务器的回应"}},
      {{FailureKind::proxy_cannot_reach_site}, {"代理服务器无法连接网站", "网站可能"}},
      {{FailureKind::redirect_loop}, {"重定向太多"}},
      {{FailureKind::redirect_to_other_scheme}, {"不是 https", "javascript:"}},
      {{FailureKind::headers_too_large}, {"头部"}},
      {{FailureKind::bad_location}, {"转向的地址格式有误"}},
      {{FailureKind::bad_address}, {"网址格式有误", "没有发出请求"}},
      {{FailureKind::address_too_long}, {"网址太长", " " + std::to_string(MAX_ADDRESS) + " 字节"}},
      {{FailureKind::other, 0, 3}, {"错误代码 3）"}},
  };
  for (const auto& c : cases) {
    const std::string reason = line::failure_reason(c.failure);
    // Each word is looked for on its own, so their order in the sentence is free, and a miss
    // prints the full reason.
    for (const std::string& word : c.words)
      EXPECT_NE(reason.find(word), std::string::npos) << reason;
  }
}

// A time-out promises a longer wait only while the fetcher has one to give.
TEST(Lines, LongerWaitPromisedOnlyBelowTheLongest) {
  // The promise depends on the seconds alone: at MAX_WAIT_S it must be gone, below it must be
  // there, and blaming either the site or the proxy changes nothing.
  const struct {
    Failure failure;
    bool promised;
  } cases[] = {
      {{FailureKind::timed_out, FIRST_WAIT_S}, true},
      {{FailureKind::timed_out, MAX_WAIT_S / 2}, true},
      {{FailureKind::timed_out, MAX_WAIT_S}, false},
      {{FailureKind::timed_out, MAX_WAIT_S / 2, 0, true}, true},
      {{FailureKind::timed_out, MAX_WAIT_S, 0, true}, false},
  };
  for (const auto& c : cases) {
    const std::string reason = line::failure_reason(c.failure);
    // Comparing with the flag tests both directions, so a promise that appears at the longest wait
    // fails just as a missing one does.
    EXPECT_EQ(reason.find("下次会等更久") != std::string::npos, c.promised) << reason;
    // Whether or not a longer wait is promised, the seconds actually waited must be named.
    EXPECT_NE(reason.find(" " + std::to_string(c.failure.seconds) + " 秒内没有回应（超时）"),
              std::string::npos)
        << reason;
  }
}

// No reason for a failure of the site's own answer is a bare error number.
TEST(Lines, SiteAnswersHaveWordsNotNumbers) {
  for (FailureKind kind : {FailureKind::redirect_to_http, FailureKind::redirect_loop,
                           FailureKind::redirect_to_other_scheme, FailureKind::headers_too_large,
                           FailureKind::bad_location, FailureKind::bad_address,
                           FailureKind::address_too_long, FailureKind::proxy_cannot_reach_site}) {
    // Both calls pass the same seconds and code, so a difference can only come from the kind.
    // Equal texts would mean that the kind has no words of its own and falls back to the general
    // sentence.
    const std::string reason = line::failure_reason({kind, 0, 1});
    EXPECT_NE(reason, line::failure_reason({FailureKind::other, 0, 1})) << reason;
  }
  // The count passed in must appear in the sentence: 5 gives "5 次". The two sentences for requests
  // that were not sent take no count, as nothing was tried.
  EXPECT_EQ(line::chapter_site_answer_gave_up("第1章", 5),
            "网站对这一章的请求 5 次都回应有误（原因见上），没有获取到正文： 第1章");
  EXPECT_EQ(line::index_site_answer_gave_up("https://x/1_1/", 5),
            "网站对目录页的请求 5 次都回应有误（原因见上），无法获取目录页： https://x/1_1/");
  EXPECT_EQ(line::chapter_not_sent("第1章"),
            "这一章的网址无法发出请求（原因见上），没有获取到正文： 第1章");
  EXPECT_EQ(line::index_not_sent("https://x/1_1/"),
            "目录页的网址无法发出请求（原因见上）： https://x/1_1/");
}

// What failed about a file, as the reader is told: the system's own code in
// the platform's words, every other cause in words of its own.
TEST(Lines, EachFileErrorHasItsReason) {
  // Expected texts are taken from the message constants, so rewording one does not break this
  // table; what is tested is which cause leads to which message. Only the system error carries a
  // code, here 28, which must reach system_file_reason unchanged.
  const struct {
    FileError error;
    std::string reason;
  } cases[] = {
      {{FileError::folder}, std::string(msg::REASON_IS_FOLDER)},
      {{FileError::wrote_nothing}, std::string(msg::REASON_IO)},
      {{FileError::not_writable}, std::string(msg::REASON_NOT_OPEN)},
      {{FileError::not_closed}, std::string(msg::REASON_BUSY)},
      {{FileError::part_gone}, std::string(msg::REASON_NOT_FOUND)},
      {{FileError::system, 28}, system_file_reason(28)},
  };
  for (const auto& c : cases) EXPECT_EQ(line::file_reason(c.error), c.reason) << c.reason;
  // These two show how a reason is joined to the file names: after a full-width colon, with no
  // space and no closing mark.
  EXPECT_EQ(line::file_not_written("书.txt.part", {FileError::part_gone}),
            "写入文件失败 书.txt.part：找不到文件或文件夹");
  EXPECT_EQ(line::file_not_replaced("书.txt.part", "书.txt", {FileError::folder}),
            "无法用 书.txt.part 替换 书.txt：这是一个文件夹");
}

// The limit a message names is the one the session keeps.
TEST(Lines, PageLimitIsTheSessionsOwn) {
  // Shifting right by 20 turns bytes into MiB, so 8388608 would be shown as 8. The chapter
  // sentence below spells out its 8, so that line has to be edited by hand if the figure changes.
  EXPECT_EQ(line::index_too_large("https://x/1_1/"), "目录页太大（超过 " +
                                                         std::to_string(MAX_PAGE_TEXT >> 20) +
                                                         " MiB），无法读取： https://x/1_1/");
  EXPECT_EQ(line::chapter_too_large("第1章"), "章节页太大（超过 8 MiB），已跳过： 第1章");
}

// Every blank of every sentence is filled: a name written wrong in a sentence
// or in its line would leave its braces on the reader's screen.
TEST(Lines, EveryBlankIsFilled) {
  // The list is kept by hand, so a new sentence is checked only once it is added here. The
  // arguments are short fillers without braces, because a brace in an argument would look like an
  // unfilled blank. The usage text is built both with and without help files.
  std::vector<std::string> lines = {
      line::version("h"),
      line::usage("https://h", {}),
      line::usage("https://h", {"/g", line::HelpFiles::built, "/en", "/zh"}),
      line::banner("https://h"),
      line::parsed("t", 1),
      line::index_too_large("a"),
      line::index_gave_up("a"),
      line::index_site_answer_gave_up("a", 5),
      line::index_not_sent("a"),
      line::index_not_utf8("a"),
      line::chapter_progress(1, 2, "t", "a"),
      line::chapter_not_on_site("t"),
      line::chapter_too_large("t"),
      line::chapter_site_answer_gave_up("t", 3),
      line::chapter_not_sent("t"),
      line::chapter_unreadable("t"),
      line::chapter_not_utf8("t"),
      line::chapter_without_text("t", "a"),
      line::progress_title(50),
      line::done(1),
      line::file_not_created("f", {FileError::folder}),
      line::file_not_written("f", {FileError::folder}),
      line::file_not_replaced("p", "b", {FileError::folder}),
      line::book_busy("b"),
      line::old_book_kept("b"),
      line::incomplete_old_book_kept("b"),
      line::no_chapters_old_book_kept("b"),
      line::chapters_kept_in("p"),
  };
  // The loop relies on the kinds being numbered from 0 without gaps and on "other" being the last.
  // A kind declared after it would be left out without any failure.
  for (int kind = 0; kind <= static_cast<int>(FailureKind::other); ++kind) {
    for (bool either : {false, true}) {
      // Two waits are tried because the time-out sentence changes at MAX_WAIT_S, and a blank could
      // be left open in one form only. The seconds and the 502 are passed to each kind, whether
      // its sentence uses them or not.
      lines.push_back(line::reason({static_cast<FailureKind>(kind), 5, 502, either}));
      lines.push_back(line::reason({static_cast<FailureKind>(kind), MAX_WAIT_S, 502, either}));
    }
  }
  for (const std::string& text : lines) {
    // find_first_of looks for either brace, not for the pair, so half of a broken blank is caught
    // too.
    EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quenlow

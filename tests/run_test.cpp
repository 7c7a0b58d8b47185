#include "app/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../fuzz/invariants.h"
#include "book/book_file.h"
#include "console/lines.h"
#include "console/messages.h"
#include "fakes.h"
#include "site/index_parser.h"
#include "site/site_address.h"
#include "test_util.h"
#include "text/fill.h"
#include "text/utf8_decode.h"

namespace quenlow {
namespace {

const std::string ROOT(SITE_ROOT);
const std::string TOC = ROOT + "/1_1/";
const std::string BANNER =
    "请务必输入格式为" + ROOT + "/**_*****/的小说目录链接，否则将无法正常解析\n";
const std::string PROMPT = "请输入要下载的小说链接 >> ";

std::string toc_page(const std::string& title, const std::vector<ChapterEntry>& entries) {
  std::string page = "<html><h1>" + title + "</h1>\r\n<div id=\"list\">\r\n<dl>\r\n";
  for (const ChapterEntry& e : entries)
    page += "\t<dd><a href=\"" + e.link + ".html\">" + e.title + "</a></dd>\r\n";
  return page + "</dl>\r\n</div></html>";
}

std::string chapter_page(const std::string& body) {
  return "<html><script>ad()</script><div id=\"content\">" + body + "</div><p>next</p></html>";
}

HttpResponse answer(std::string text, long status = 200) {
  return HttpResponse{std::move(text), status, std::nullopt};
}

HttpResult failed(FailureKind kind) { return {std::nullopt, {kind}}; }

class RunTest : public ::testing::Test {
 protected:
  // A book of n chapters whose pages the fetcher serves.
  std::vector<ChapterEntry> add_book(const std::string& title, int n) {
    std::vector<ChapterEntry> entries;
    for (int i = 1; i <= n; ++i) {
      ChapterEntry e{"/1_1/" + std::to_string(i), "第" + std::to_string(i) + "章"};
      site.serve(ROOT + e.link + ".html", chapter_page("&nbsp;&nbsp;正文" + std::to_string(i)));
      entries.push_back(e);
    }
    site.serve(TOC, toc_page(title, entries));
    return entries;
  }

  int run_with(std::deque<std::string> lines) {
    console.input = std::move(lines);
    RunContext ctx{console, fetcher, clock, dir};
    return run(ctx);
  }

  TempFolder folder{"quenlow_run_"};
  std::filesystem::path dir = folder.path();
  FakeConsole console;
  // The real fetcher, asking a site of fakes: the give-up rules are its.
  FakeSite site;
  FakePause pause;
  FakeWallClock wall_clock;
  RetryingFetcher fetcher{site, pause, wall_clock};
  FakeClock clock;
};

TEST_F(RunTest, WholeDialogueOfThreeChapters) {
  add_book("斗破", 3);
  clock.step = 1.25;  // start, end: 1.25 s apart
  EXPECT_EQ(run_with({TOC}), 0);

  std::string expected = "<title:Quenlow By:Mirsan>" + BANNER + PROMPT + "解析中，请稍后......\n" +
                         "\n解析成功！文章标题：斗破 章节数: 3\n" +
                         "\n请按任意键开始下载......\n<key>";
  const char* titles[] = {"[33.33%]", "[66.67%]", "[100.0%]"};
  for (int i = 1; i <= 3; ++i) {
    std::string n = std::to_string(i);
    expected += n + "/3 第" + n + "章 " + ROOT + "/1_1/" + n + ".html\n";
    expected += "\n\n　　正文" + n + "\n";
    expected += "<title:" + std::string(titles[i - 1]) + "Quenlow By:Mirsan>";
  }
  expected += "\n\n下载完成！耗时: 1.25 秒\n请按任意键退出......\n<key>";
  EXPECT_EQ(console.transcript, expected);

  std::string file;
  for (int i = 1; i <= 3; ++i)
    file += "第" + std::to_string(i) + "章\r\n\r\n\r\n　　正文" + std::to_string(i) + "\r\n\r\n";
  EXPECT_EQ(read_file(dir / u8"斗破.txt"), file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_EQ(site.requested, (std::vector<std::string>{TOC, ROOT + "/1_1/1.html",
                                                      ROOT + "/1_1/2.html", ROOT + "/1_1/3.html"}));
  EXPECT_TRUE(pause.pauses.empty());
}

TEST_F(RunTest, StartInTheTemporaryFolderIsWarnedAboutBeforeTheBannerAndGoesOn) {
  add_book("斗破", 1);
  console.input = {TOC};
  RunContext ctx{console, fetcher, clock, dir};
  ctx.in_temporary_folder = true;
  EXPECT_EQ(run(ctx), 0);
  const std::string warning = std::string(msg::STARTED_IN_TEMPORARY_FOLDER) + "\n";
  EXPECT_EQ(console.transcript.substr(0, console.transcript.find(PROMPT)),
            "<title:Quenlow By:Mirsan>" + warning + BANNER);
  EXPECT_EQ(console.transcript.find(warning, 1), console.transcript.rfind(warning));
  EXPECT_TRUE(std::filesystem::exists(dir / u8"斗破.txt"));
}

TEST_F(RunTest, WindowTitlesFollowTheShareDone) {
  struct Case {
    int n;
    std::vector<std::string> first_titles;
  };
  const Case cases[] = {
      {1, {"[100.0%]"}},
      {3, {"[33.33%]", "[66.67%]", "[100.0%]"}},
      {8, {"[12.5%]", "[25.0%]", "[37.5%]"}},
      {32, {"[3.12%]", "[6.25%]", "[9.38%]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    console = FakeConsole();
    site = FakeSite();
    add_book("书" + std::to_string(c.n), c.n);
    EXPECT_EQ(run_with({TOC}), 0);
    ASSERT_EQ(console.titles.size(), static_cast<std::size_t>(c.n) + 1);
    EXPECT_EQ(console.titles.front(), "Quenlow By:Mirsan");
    for (std::size_t i = 0; i < c.first_titles.size(); ++i)
      EXPECT_EQ(console.titles[i + 1], c.first_titles[i] + "Quenlow By:Mirsan");
    EXPECT_EQ(console.titles.back(), "[100.0%]Quenlow By:Mirsan");
    EXPECT_EQ(console.keys, 2);
  }
}

TEST_F(RunTest, EmptyBookCreatesEmptyFileAndKeepsTitle) {
  add_book("空书", 0);
  clock.step = 60;
  EXPECT_EQ(run_with({TOC}), 0);
  EXPECT_EQ(console.titles, std::vector<std::string>{"Quenlow By:Mirsan"});
  EXPECT_NE(
      console.out.find("章节数: 0\n\n请按任意键开始下载......\n\n\n下载完成！耗时: 60.0 秒\n"),
      std::string::npos)
      << console.out;
  ASSERT_TRUE(std::filesystem::exists(dir / u8"空书.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / u8"空书.txt.part"));
  EXPECT_EQ(std::filesystem::file_size(dir / u8"空书.txt"), 0u);
}

// The real clock is monotonic; one that steps back all the same (as the time
// of day does when it is set) must not show a negative time taken.
TEST_F(RunTest, ClockSteppingBackShowsNoNegativeTime) {
  for (double step : {-3600.0, -0.004}) {
    SCOPED_TRACE(step);
    console = FakeConsole();
    add_book("回拨", 1);
    clock.step = step;
    EXPECT_EQ(run_with({TOC}), 0);
    EXPECT_NE(console.out.find("\n\n下载完成！耗时: 0.0 秒\n"), std::string::npos) << console.out;
  }
}

TEST_F(RunTest, RejectsAddressesUntilOneFits) {
  add_book("书", 1);
  EXPECT_EQ(run_with({"", TOC + " ", ROOT + "/123_1/", TOC}), 0);
  const std::string rejected = PROMPT + "输入的链接不合法，请重新输入！\n";
  EXPECT_TRUE(console.out.starts_with(BANNER + rejected + rejected + rejected + PROMPT +
                                      "解析中，请稍后......\n"))
      << console.out;
  EXPECT_EQ(site.requested.front(), TOC);
}

TEST_F(RunTest, EndOfInputBeforeAnAddressEndsWithStatusOne) {
  for (std::deque<std::string> lines :
       {std::deque<std::string>{}, std::deque<std::string>{"nonsense"}}) {
    console = FakeConsole();
    EXPECT_EQ(run_with(lines), 1);
    EXPECT_TRUE(site.requested.empty());
    EXPECT_NE(console.out.find(std::string(msg::INPUT_ENDED)), std::string::npos);
    EXPECT_EQ(console.out.find("解析中"), std::string::npos);
  }
}

std::string failed_line(const Failure& failure, bool reason = true) {
  return line::request_failed() + "\n" + (reason ? line::reason(failure) + "\n" : "");
}

// A table of contents that does not come as one: outages are waited out and
// name their code; a page the site says is not there is asked three times, a
// wrong answer for a minute, an address that cannot be sent once. Only a page
// that came and holds no book blames the link.
TEST_F(RunTest, IndexThatCannotBeReadSaysWhy) {
  const std::string none = std::string(msg::INDEX_UNREADABLE) + "\n";
  const std::string blamed =
      std::string(msg::INDEX_UNREADABLE_LAST) + "\n" + line::index_gave_up(TOC) + "\n";
  const Failure loop{FailureKind::redirect_loop};
  const std::vector<HttpResult> no_list = {HttpResult{answer("<html>服务器繁忙</html>"), {}}};
  const struct {
    const char* what;
    std::vector<HttpResult> script;  // the last one again for ever
    std::vector<int> pauses;
    std::string lines;  // after "解析中，请稍后......"; then the book, or the end
    bool book;
  } cases[] = {
      {"no title or list", no_list, {5000, 5000}, none + none + blamed, false},
      {"404",
       {HttpResult{answer("<html>404</html>", 404), {}}},
       {5000, 5000},
       none + none + blamed,
       false},
      {"410", {HttpResult{answer("", 410), {}}}, {5000, 5000}, none + none + blamed, false},
      {"too large",
       {HttpResult{HttpResponse{"", 200, std::nullopt, true}, {}}},
       {},
       line::index_too_large(TOC) + "\n",
       false},
      // Waits grow to a minute in all; the reason again once a minute has gone.
      {"a redirect loop that lasts",
       {failed(FailureKind::redirect_loop)},
       {5000, 10000, 20000, 25000},
       failed_line(loop) + failed_line(loop, false) + failed_line(loop, false) +
           failed_line(loop, false) + line::reason(loop) + "\n" +
           line::index_site_answer_gave_up(TOC, 5) + "\n",
       false},
      {"an address that cannot be sent",
       {failed(FailureKind::address_too_long)},
       {},
       line::reason({FailureKind::address_too_long}) + "\n" + line::index_not_sent(TOC) + "\n",
       false},
      // A server error is an outage, whatever its page: never the link's fault.
      {"500 four times",
       {HttpResult{answer("<html>500</html>", 500), {}},
        HttpResult{answer("<html>500</html>", 500), {}},
        HttpResult{answer("<html>500</html>", 500), {}},
        HttpResult{answer("<html>500</html>", 500), {}}},
       {5000, 5000, 5000, 5000},
       failed_line({FailureKind::server_error, 0, 500}) +
           failed_line({FailureKind::server_error, 0, 500}, false) +
           failed_line({FailureKind::server_error, 0, 500}, false) +
           failed_line({FailureKind::server_error, 0, 500}, false),
       true},
      {"502, then 504",
       {HttpResult{answer("", 502), {}}, HttpResult{answer("", 504), {}}},
       {5000, 5000},
       failed_line({FailureKind::server_error, 0, 502}) +
           failed_line({FailureKind::server_error, 0, 504}),
       true},
      {"503 and 429 without a wait asked",
       {HttpResult{answer("", 503), {}}, HttpResult{answer("", 429), {}}},
       {5000, 5000},
       failed_line({FailureKind::busy, 5}) + failed_line({FailureKind::busy, 5}, false),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site = FakeSite();
    pause = FakePause();
    console = FakeConsole();
    add_book("书", 1);
    site.answers[TOC].clear();
    for (const HttpResult& result : c.script) site.serve(TOC, result);
    if (c.book) site.serve(TOC, toc_page("书", {{"/1_1/1", "第1章"}}));
    EXPECT_EQ(run_with({TOC}), c.book ? 0 : 1);
    EXPECT_EQ(pause.pauses, c.pauses);
    const std::size_t asked = c.pauses.size() + 1;
    EXPECT_EQ(std::count(site.requested.begin(), site.requested.end(), TOC), asked);
    const std::string after = c.book ? "\n解析成功！" : "请按任意键退出......\n<key>";
    EXPECT_NE(console.transcript.find("解析中，请稍后......\n" + c.lines + after),
              std::string::npos)
        << console.transcript;
    EXPECT_EQ(console.out.find("请确认链接") != std::string::npos,
              c.lines.find(blamed) != std::string::npos);
    EXPECT_EQ(std::filesystem::is_empty(dir), !c.book);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
}

// Each chapter has the same rules as the contents page: an outage is waited
// out and the chapter kept; one the site says is not there, one answered
// wrongly for a minute, or one whose address cannot be sent is left without
// its text and named, the run going on. The setbacks of one page count
// together, whatever came between.
TEST_F(RunTest, ChapterThatCannotBeReadSaysWhy) {
  const std::string chapter = ROOT + "/1_1/1.html";
  const HttpResult text{answer(chapter_page("&nbsp;&nbsp;正文1")), {}};
  const HttpResult no_text{answer("<html>no content</html>"), {}};
  const HttpResult not_found{answer("<html>404</html>", 404), {}};
  const HttpResult bad_gateway{answer("<html>502</html>", 502), {}};
  const HttpResult loop = failed(FailureKind::redirect_loop);
  const Failure loop_failure{FailureKind::redirect_loop};
  const Failure gateway{FailureKind::server_error, 0, 502};
  const std::string title = "第1章";
  const std::string unreadable = line::chapter_unreadable(title) + "\n";
  const std::string the_text = "\n\n　　正文1\n";
  const struct {
    const char* what;
    std::vector<HttpResult> script;  // the last one again for ever
    std::vector<int> pauses;
    std::string lines;  // between the progress line and what follows
    bool kept;
  } cases[] = {
      {"busy, then the text",
       {HttpResult{answer("<html>busy</html>", 503), {}}, text},
       {5000},
       failed_line({FailureKind::busy, 5}) + the_text,
       true},
      {"502 for half a minute, then the text",
       {bad_gateway, bad_gateway, bad_gateway, bad_gateway, bad_gateway, bad_gateway, text},
       std::vector<int>(6, 5000),
       failed_line(gateway) + failed_line(gateway, false) + failed_line(gateway, false) +
           failed_line(gateway, false) + failed_line(gateway, false) + failed_line(gateway) +
           the_text,
       true},
      {"no text three times", {no_text}, {5000, 5000}, unreadable + unreadable, false},
      {"404 three times", {not_found}, {5000, 5000}, unreadable + unreadable, false},
      {"404s counted across an outage",
       {not_found, failed(FailureKind::refused), not_found, not_found},
       {5000, 5000, 5000},
       unreadable + failed_line({FailureKind::refused}) + unreadable,
       false},
      {"too large",
       {HttpResult{HttpResponse{"", 200, std::nullopt, true}, {}}},
       {},
       line::chapter_too_large(title) + "\n",
       false},
      {"a redirect loop for 20 s, then the text",
       {loop, loop, loop, text},
       {5000, 10000, 20000},
       failed_line(loop_failure) + failed_line(loop_failure, false) +
           failed_line(loop_failure, false) + the_text,
       true},
      {"headers too large that last",
       {failed(FailureKind::headers_too_large)},
       {5000, 10000, 20000, 25000},
       failed_line({FailureKind::headers_too_large}) +
           failed_line({FailureKind::headers_too_large}, false) +
           failed_line({FailureKind::headers_too_large}, false) +
           failed_line({FailureKind::headers_too_large}, false) +
           line::reason({FailureKind::headers_too_large}) + "\n" +
           line::chapter_site_answer_gave_up(title, 5) + "\n",
       false},
      {"an address too long",
       {failed(FailureKind::address_too_long)},
       {},
       line::reason({FailureKind::address_too_long}) + "\n" + line::chapter_not_sent(title) + "\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    site = FakeSite();
    pause = FakePause();
    console = FakeConsole();
    add_book("书", 1);
    site.answers[chapter].clear();
    for (const HttpResult& result : c.script) site.serve(chapter, result);
    EXPECT_EQ(run_with({TOC}), c.kept ? 0 : 1);
    EXPECT_EQ(std::count(site.requested.begin(), site.requested.end(), chapter),
              c.pauses.size() + 1);
    EXPECT_EQ(pause.pauses, c.pauses);
    const std::string progress = "1/1 " + title + " " + chapter + "\n";
    EXPECT_NE(console.out.find(progress + c.lines), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find(msg::CHAPTERS_WITHOUT_TEXT) == std::string::npos, c.kept);
    EXPECT_EQ(read_file(dir / u8"书.txt"),
              c.kept ? "第1章\r\n\r\n\r\n　　正文1\r\n\r\n" : "第1章\r\n");
  }
}

TEST_F(RunTest, IndexReadOnSecondAttemptGoesOn) {
  site.serve(TOC, "<html>服务器繁忙</html>");
  add_book("书", 1);
  EXPECT_EQ(run_with({TOC}), 0);
  EXPECT_EQ(pause.pauses, std::vector<int>{5000});
  EXPECT_EQ(site.requested.size(), 3u);
}

TEST_F(RunTest, ChapterWithoutTextKeepsItsTitleAndIsListedAtTheEnd) {
  auto entries = add_book("书", 2);
  site.answers[ROOT + "/1_1/1.html"] = {HttpResult{answer("<html>no content</html>"), {}}};
  EXPECT_EQ(run_with({TOC}), 1);
  EXPECT_EQ(pause.pauses, (std::vector<int>{5000, 5000}));
  EXPECT_EQ(std::count(site.requested.begin(), site.requested.end(), ROOT + "/1_1/1.html"), 3);
  EXPECT_EQ(read_file(dir / u8"书.txt"), "第1章\r\n第2章\r\n\r\n\r\n　　正文2\r\n\r\n");
  const std::string missing = std::string(msg::CHAPTERS_WITHOUT_TEXT) + "\n第1章 " + ROOT +
                              "/1_1/1.html\n请按任意键退出......\n<key>";
  EXPECT_TRUE(console.transcript.ends_with(missing)) << console.transcript;
  EXPECT_EQ(console.titles.back(), "[100.0%]Quenlow By:Mirsan");
}

// Links are read against the contents page as a browser reads them; only one
// that lands on another host or scheme is skipped, and only it says so.
TEST_F(RunTest, ChapterLinksAreResolvedAgainstTheContentsPage) {
  const std::string host(SITE_ROOT.substr(std::string_view("https://").size()));
  struct Case {
    std::string link;
    std::string address;  // printed, and fetched when on the site
    bool on_site;
  };
  const std::vector<Case> cases = {
      {"/1_1/1", ROOT + "/1_1/1.html", true},
      {"2", ROOT + "/1_1/2.html", true},
      {"./3", ROOT + "/1_1/3.html", true},
      {"../1_1/4", ROOT + "/1_1/4.html", true},
      {ROOT + "/1_1/5", ROOT + "/1_1/5.html", true},
      {"//" + host + "/1_1/6", ROOT + "/1_1/6.html", true},
      {"HTTPS://" + host + "/1_1/7", ROOT + "/1_1/7.html", true},
      // A relative path, to a browser as to us: it stays on the site.
      {"@evil.example/x", ROOT + "/1_1/@evil.example/x.html", true},
      {"//evil.example/1_1/8", "https://evil.example/1_1/8.html", false},
      {"https://evil.example/9", "https://evil.example/9.html", false},
      {"http://" + host + "/1_1/10", "http://" + host + "/1_1/10.html", false},
      {"https://" + host + ":8443/1_1/11", "https://" + host + ":8443/1_1/11.html", false},
  };
  std::vector<ChapterEntry> entries;
  std::vector<std::string> fetched{TOC};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string title = "第" + std::to_string(i + 1) + "章";
    entries.push_back({cases[i].link, title});
    if (!cases[i].on_site) continue;
    site.serve(cases[i].address, chapter_page("正文" + std::to_string(i + 1)));
    fetched.push_back(cases[i].address);
  }
  site.serve(TOC, toc_page("书", entries));
  EXPECT_EQ(run_with({TOC}), 1);
  EXPECT_EQ(site.requested, fetched);
  const std::string count = std::to_string(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].link);
    const std::string title = entries[i].title;
    const std::string line = std::to_string(i + 1) + "/" + count + " " + title + " ";
    EXPECT_NE(console.out.find(line + cases[i].address + "\n"), std::string::npos);
    const std::string skipped = line::chapter_not_on_site(title) + "\n";
    EXPECT_EQ(console.out.find(skipped) != std::string::npos, !cases[i].on_site);
    const std::string missing = "\n" + title + " " + cases[i].address + "\n";
    EXPECT_EQ(console.out.find(missing) != std::string::npos, !cases[i].on_site);
  }
  EXPECT_TRUE(pause.pauses.empty());
}

// Each failure names the file that failed; one of the partial file says the
// old book is unchanged. Nothing is fetched after the table of contents.
TEST_F(RunTest, FileThatCannotBeCreatedStopsBeforeAnyChapter) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::filesystem::path out_dir;
    std::string head;  // then the reason, in the system's words where the case has none
    std::optional<std::string> reason;
    std::string after;
  };
  // The sentence up to its reason.
  const auto not_created = [](std::string_view file) {
    return fill(msg::FILE_NOT_CREATED, {{"file", file}, {"reason", ""}});
  };
  const Case cases[] = {
      {"missing folder", [] {}, dir / "missing" / "folder", not_created("书.txt.part"),
       std::nullopt, ""},
      {"folder at the partial file's name",
       [&] {
         std::ofstream(dir / u8"书.txt", std::ios::binary) << "old";
         std::filesystem::create_directory(dir / u8"书.txt.part");
       },
       dir, not_created("书.txt.part"), std::string(msg::REASON_IS_FOLDER),
       "原有的 书.txt 未被改动。\n"},
      {"folder at the book's name", [&] { std::filesystem::create_directory(dir / u8"书.txt"); },
       dir, not_created("书.txt"), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    c.prepare();
    console = FakeConsole();
    site = FakeSite();
    add_book("书", 2);
    console.input = {TOC};
    RunContext ctx{console, fetcher, clock, c.out_dir};
    EXPECT_EQ(run(ctx), 1);
    EXPECT_EQ(site.requested, std::vector<std::string>{TOC});
    const std::string& t = console.transcript;
    const std::string head = "<key>" + c.head;
    const std::string tail = "\n" + c.after + "请按任意键退出......\n<key>";
    const std::size_t at = t.find(head);
    ASSERT_NE(at, std::string::npos) << t;
    ASSERT_TRUE(t.ends_with(tail)) << t;
    const std::string reason =
        t.substr(at + head.size(), t.size() - tail.size() - at - head.size());
    if (c.reason) {
      EXPECT_EQ(reason, *c.reason);
    } else {
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / u8"书.txt"));
}

// While one run holds the book, a second one for the same book in the same
// folder says so and changes nothing; the first goes on as if alone.
TEST_F(RunTest, SecondRunOfTheSameBookChangesNothing) {
  { std::ofstream(dir / u8"书.txt", std::ios::binary) << "old"; }
  add_book("书", 2);
  BookFile first;
  ASSERT_EQ(first.open("书", dir), std::nullopt);
  ASSERT_EQ(first.write("first run\n"), std::nullopt);
  ASSERT_EQ(first.flush(), std::nullopt);
  EXPECT_EQ(run_with({TOC}), 1);
  EXPECT_EQ(site.requested, std::vector<std::string>{TOC});
  EXPECT_TRUE(
      console.transcript.ends_with("<key>同一文件夹中另一个下载正在写入 "
                                   "书.txt，本次未做任何改动。\n请按任意键退出......\n<key>"))
      << console.transcript;
  EXPECT_EQ(read_file(dir / u8"书.txt"), "old");
  ASSERT_EQ(first.write("still the first\n"), std::nullopt);
  ASSERT_EQ(first.close(), std::nullopt);
  ASSERT_EQ(first.replace_book(), std::nullopt);
  EXPECT_EQ(read_file(dir / u8"书.txt"), "first run\r\nstill the first\r\n");

  // Once the first has let go, the next run goes ahead.
  console = FakeConsole();
  EXPECT_EQ(run_with({TOC}), 0);
  EXPECT_EQ(read_file(dir / u8"书.txt"),
            "第1章\r\n\r\n\r\n　　正文1\r\n\r\n第2章\r\n\r\n\r\n　　正文2\r\n\r\n");
}

TEST_F(RunTest, OldBookStaysUntilTheLastChapterIsWritten) {
  const std::string old_book = "第1章\r\n\r\n\r\n　　上次的正文\r\n\r\n";
  { std::ofstream(dir / u8"书.txt", std::ios::binary) << old_book; }
  { std::ofstream(dir / u8"书.txt.part", std::ios::binary) << "left by a run cut short"; }
  add_book("书", 3);
  std::vector<std::string> seen;  // the partial file as each chapter is fetched
  site.on_get = [&](std::string_view url) {
    if (url == TOC) return;
    EXPECT_EQ(read_file(dir / u8"书.txt"), old_book) << url;
    seen.push_back(read_file(dir / u8"书.txt.part"));
  };
  console.on_key = [&] {
    if (console.keys == 2) {
      EXPECT_FALSE(std::filesystem::exists(dir / u8"书.txt.part"));
    }
  };
  EXPECT_EQ(run_with({TOC}), 0);
  const std::string ch1 = "第1章\r\n\r\n\r\n　　正文1\r\n\r\n";
  const std::string ch2 = "第2章\r\n\r\n\r\n　　正文2\r\n\r\n";
  EXPECT_EQ(seen, (std::vector<std::string>{"", ch1, ch1 + ch2}));
  EXPECT_EQ(read_file(dir / u8"书.txt"), ch1 + ch2 + "第3章\r\n\r\n\r\n　　正文3\r\n\r\n");
  EXPECT_TRUE(console.transcript.ends_with("下载完成！耗时: 0.0 秒\n请按任意键退出......\n<key>"));
}

TEST_F(RunTest, FailedReplacementNamesBothFilesAndKeepsThePart) {
  add_book("书", 2);
  // While the run goes on, something else takes the book's name.
  site.on_get = [&](std::string_view url) {
    if (url != ROOT + "/1_1/2.html") return;
    std::filesystem::create_directory(dir / u8"书.txt");
    std::ofstream(dir / u8"书.txt" / "inside") << "x";
  };
  EXPECT_EQ(run_with({TOC}), 1);
  // The system's reason between the names and the line that follows, in its own words.
  const std::string head = "<title:[100.0%]Quenlow By:Mirsan>无法用 书.txt.part 替换 书.txt：";
  const std::string tail = "\n已下载的章节保留在 书.txt.part\n请按任意键退出......\n<key>";
  const std::size_t at = console.transcript.find(head);
  ASSERT_NE(at, std::string::npos) << console.transcript;
  ASSERT_TRUE(console.transcript.ends_with(tail)) << console.transcript;
  const std::string reason = console.transcript.substr(
      at + head.size(), console.transcript.size() - tail.size() - at - head.size());
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  EXPECT_EQ(console.out.find("下载完成"), std::string::npos);
  EXPECT_EQ(read_file(dir / u8"书.txt.part"),
            "第1章\r\n\r\n\r\n　　正文1\r\n\r\n第2章\r\n\r\n\r\n　　正文2\r\n\r\n");
}

// A new book replaces the old one only with every chapter's text. Whatever the
// ending, the book file is closed and let go before the last key: the same
// book can be started again while this run waits.
TEST_F(RunTest, IncompleteBookNeverReplacesTheOldOneAndEveryEndLetsGo) {
  const std::string old_book = "第1章\r\n\r\n\r\n　　上次的正文\r\n\r\n";
  const std::string ch1 = "第1章\r\n\r\n\r\n　　正文1\r\n\r\n";
  const std::string ch2 = "第2章\r\n\r\n\r\n　　正文2\r\n\r\n";
  const std::string missing =
      std::string(msg::CHAPTERS_WITHOUT_TEXT) + "\n第1章 " + ROOT + "/1_1/1.html\n";
  struct Case {
    const char* what;
    bool old;            // a book of an earlier run is there
    int chapters;        // in the table of contents
    bool first_missing;  // chapter 1 never has its text
    int status;
    std::string book;                 // afterwards
    std::optional<std::string> part;  // afterwards, if kept
    std::string last_lines;           // before the last key
  };
  const Case cases[] = {
      {"complete, old book", true, 2, false, 0, ch1 + ch2, std::nullopt, "秒\n"},
      {"chapter missing, old book", true, 2, true, 1, old_book, "第1章\r\n" + ch2,
       "秒\n" + missing +
           "本次下载不完整，原有的 书.txt 未被改动。\n已下载的章节保留在 书.txt.part\n"},
      {"no chapters, old book", true, 0, false, 1, old_book, std::nullopt,
       "秒\n目录页中没有章节，原有的 书.txt 未被改动。\n"},
      {"chapter missing, no old book", false, 2, true, 1, "第1章\r\n" + ch2, std::nullopt,
       "秒\n" + missing},
      {"no chapters, no old book", false, 0, false, 0, "", std::nullopt, "秒\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (c.old) std::ofstream(dir / u8"书.txt", std::ios::binary) << old_book;
    console = FakeConsole();
    site = FakeSite();
    add_book("书", c.chapters);
    if (c.first_missing)
      site.answers[ROOT + "/1_1/1.html"] = {HttpResult{answer("<html>服务器繁忙</html>"), {}}};
    std::optional<std::string> part_at_key;
    std::optional<OpenFailure> again = OpenFailure{OpenFailure::part_busy, {}};
    console.on_key = [&] {
      if (console.keys != 2) return;
      if (std::filesystem::exists(dir / u8"书.txt.part")) {
        part_at_key = read_file(dir / u8"书.txt.part");
      }
      BookFile next;  // the reader starts the book again
      again = next.open("书", dir);
    };
    EXPECT_EQ(run_with({TOC}), c.status);
    EXPECT_TRUE(console.transcript.ends_with(c.last_lines + "请按任意键退出......\n<key>"))
        << console.transcript;
    EXPECT_EQ(read_file(dir / u8"书.txt"), c.book);
    EXPECT_EQ(part_at_key, c.part);
    EXPECT_EQ(again, std::nullopt);
  }
}

// A book without a title is saved under its address code, never as ".txt".
TEST_F(RunTest, UntitledBookIsNamedAfterItsAddress) {
  add_book("", 1);
  const std::string toc = ROOT + "/12_345/";
  site.serve(toc, site.answers[TOC].front());
  EXPECT_EQ(run_with({toc}), 0);
  EXPECT_EQ(read_file(dir / "12_345.txt"), "第1章\r\n\r\n\r\n　　正文1\r\n\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// On screen every control becomes U+FFFD, a bidirectional one too; in the
// book every control but TAB, LF and CR, so that cat of the book is as safe.
TEST_F(RunTest, PageTextCannotDriveTheTerminalNorTheBook) {
  // A CR alone would take the cursor back and let the rest of the line
  // write over what came before.
  ChapterEntry e{"/1_1/1", "第一章\x1b]0;pwned\x07\r假\u202Egnp"};
  site.serve(TOC, toc_page("书\x1b[2J\r假书", {e}));
  site.serve(ROOT + "/1_1/1.html", chapter_page("正文\x1b[31m红"));
  EXPECT_EQ(run_with({TOC}), 0);
  EXPECT_EQ(console.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(console.out.find('\x07'), std::string::npos);
  EXPECT_EQ(console.out.find('\r'), std::string::npos) << console.out;
  EXPECT_NE(console.out.find("文章标题：书\xEF\xBF\xBD[2J\xEF\xBF\xBD假书"), std::string::npos);
  EXPECT_NE(
      console.out.find("1/1 第一章\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD\xEF\xBF\xBD假\xEF\xBF\xBDgnp "),
      std::string::npos)
      << console.out;
  EXPECT_EQ(read_file(dir / u8"书_[2J_假书.txt"),
            "第一章\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD\r假\u202Egnp\r\n\r\n\r\n"
            "　　正文\xEF\xBF\xBD[31m红\r\n\r\n");
}

// A contents page that moved (a redirect to a new path, or to another site)
// lists links against where it came from; "/..." links keep the site's root.
// Only that page's site and the site's root are the site; the typed address
// still names an untitled book.
TEST_F(RunTest, ChapterLinksAreReadAgainstTheAddressTheContentsPageCameFrom) {
  struct Link {
    std::string link;
    std::string address;  // printed, and fetched when on the site
    bool on_site;
  };
  const struct {
    const char* what;
    std::string came_from;
    std::vector<Link> links;
  } cases[] = {
      {"new path",
       ROOT + "/book/8_2/",
       {{"1", ROOT + "/book/8_2/1.html", true},
        {"../8_3/2", ROOT + "/book/8_3/2.html", true},
        {"/1_1/3", ROOT + "/1_1/3.html", true},
        {"https://evil.example/4", "https://evil.example/4.html", false}}},
      {"another site",
       "https://mirror.example/b/",
       {{"1", "https://mirror.example/b/1.html", true},
        {"//mirror.example/c/2", "https://mirror.example/c/2.html", true},
        {ROOT + "/1_1/3", ROOT + "/1_1/3.html", true},
        {"/1_1/4", ROOT + "/1_1/4.html", true},
        {"https://third.example/5", "https://third.example/5.html", false},
        {"http://mirror.example/b/6", "http://mirror.example/b/6.html", false}}},
  };
  const std::string typed = ROOT + "/12_345/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    console = FakeConsole();
    site = FakeSite();
    std::vector<ChapterEntry> entries;
    std::vector<std::string> fetched{typed};
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      entries.push_back({c.links[i].link, "第" + std::to_string(i + 1) + "章"});
      if (!c.links[i].on_site) continue;
      site.serve(c.links[i].address, chapter_page("正文" + std::to_string(i + 1)));
      fetched.push_back(c.links[i].address);
    }
    HttpResponse moved = answer(toc_page("", entries));
    moved.url = c.came_from;
    site.serve(typed, moved);
    EXPECT_EQ(run_with({typed}), 1);
    EXPECT_EQ(site.requested, fetched);
    const std::string count = std::to_string(c.links.size());
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      SCOPED_TRACE(c.links[i].link);
      const std::string progress =
          std::to_string(i + 1) + "/" + count + " " + entries[i].title + " " + c.links[i].address;
      EXPECT_NE(console.out.find(progress + "\n"), std::string::npos) << console.out;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "12_345.txt"));
  }
}

// A chapter in another encoding is a chapter without text, said at once and
// not fetched again; the old book stays. A contents page in one gives up.
TEST_F(RunTest, PageInAnotherEncodingIsNoSuccess) {
  // "测试之书，" in GBK, four times: enough U+FFFD to be an encoding, not damage.
  std::string gbk;
  for (int i = 0; i < 4; ++i) gbk += "\xB2\xE2\xCA\xD4\xD6\xAE\xCA\xE9\xA3\xAC";
  const std::string gbk_decoded = decode_utf8(gbk);
  const std::string old_book = "old";
  { std::ofstream(dir / u8"书.txt", std::ios::binary) << old_book; }
  add_book("书", 2);
  site.answers[ROOT + "/1_1/1.html"] = {HttpResult{answer(chapter_page(gbk_decoded)), {}}};
  EXPECT_EQ(run_with({TOC}), 1);
  EXPECT_EQ(std::count(site.requested.begin(), site.requested.end(), ROOT + "/1_1/1.html"), 1);
  EXPECT_TRUE(pause.pauses.empty());
  const std::string line = line::chapter_not_utf8("第1章") + "\n";
  EXPECT_NE(console.out.find("1/2 第1章 " + ROOT + "/1_1/1.html\n" + line), std::string::npos)
      << console.out;
  EXPECT_TRUE(console.out.ends_with(std::string(msg::CHAPTERS_WITHOUT_TEXT) + "\n第1章 " + ROOT +
                                    "/1_1/1.html\n本次下载不完整，原有的 书.txt 未被改动。\n"
                                    "已下载的章节保留在 书.txt.part\n请按任意键退出......\n"))
      << console.out;
  EXPECT_EQ(read_file(dir / u8"书.txt"), old_book);

  console = FakeConsole();
  site = FakeSite();
  site.serve(TOC, toc_page(gbk_decoded, {{"/1_1/1", gbk_decoded}}));
  EXPECT_EQ(run_with({TOC}), 1);
  EXPECT_EQ(site.requested, std::vector<std::string>{TOC});
  EXPECT_TRUE(console.transcript.ends_with("解析中，请稍后......\n" + line::index_not_utf8(TOC) +
                                           "\n请按任意键退出......\n<key>"))
      << console.transcript;
  EXPECT_EQ(read_file(dir / u8"书.txt"), old_book);
}

}  // namespace
}  // namespace quenlow

// The run against a disk that refuses writes partway through a chapter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/run.h"
#include "console/messages.h"
#include "fakes.h"
#include "site/site_address.h"
#include "test_util.h"

namespace quenlow {
namespace {

// A file size limit stands in for a full disk: writes past it fail, the
// size of what went in is exact.
class RunFailedWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

  TempFolder folder_{"quenlow_run_full_"};
  std::filesystem::path dir_ = folder_.path();
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(RunFailedWriteTest, NamesThePartialFileKeepsTheOldBookAndWholeChapters) {
  const std::string root(SITE_ROOT);
  const std::string toc = root + "/1_1/";
  const std::string chapter1 = "第1章\r\n\r\n\r\n　　正文1\r\n\r\n";
  FakeSite site;
  std::string page = "<html><h1>书</h1>\r\n<div id=\"list\">\r\n<dl>\r\n";
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    page += "\t<dd><a href=\"/1_1/" + n + ".html\">第" + n + "章</a></dd>\r\n";
    site.serve(root + "/1_1/" + n + ".html",
               "<html><div id=\"content\">&nbsp;&nbsp;正文" + n + "</div></html>");
  }
  site.serve(toc, page + "</dl>\r\n</div></html>");
  { std::ofstream(dir_ / u8"书.txt", std::ios::binary) << "old"; }
  rlimit limit = saved_;
  limit.rlim_cur = chapter1.size() + 10;  // chapter 2 is cut short
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  FakeConsole console;
  FakeClock clock;
  FakePause pause;
  FakeWallClock wall_clock;
  RetryingFetcher fetcher(site, pause, wall_clock);
  console.input = {toc};
  RunContext ctx{console, fetcher, clock, dir_};
  EXPECT_EQ(run(ctx), 1);
  setrlimit(RLIMIT_FSIZE, &saved_);

  EXPECT_TRUE(console.transcript.ends_with(
      "写入文件失败 书.txt.part：" + std::string(msg::REASON_TOO_LARGE) +
      "\n原有的 书.txt 未被改动。\n已下载的章节保留在 书.txt.part\n请按任意键退出......\n<key>"))
      << console.transcript;
  EXPECT_EQ(console.transcript.find("3/3"), std::string::npos);
  EXPECT_EQ(read_file(dir_ / u8"书.txt"), "old");
  EXPECT_EQ(read_file(dir_ / u8"书.txt.part"), chapter1);
}

// The folder goes away during the run (a removed USB stick, a cleaned-up
// download folder): the last lines never claim a file that is not there.
TEST(RunFolderGoneTest, NoLineClaimsAFileThatIsGone) {
  const std::string root(SITE_ROOT);
  const std::string toc = root + "/1_1/";
  struct Case {
    const char* what;
    bool missing;  // chapter 2 never has its text
  };
  for (const Case& c : {Case{"complete", false}, Case{"chapter missing", true}}) {
    SCOPED_TRACE(c.what);
    TempFolder folder("quenlow_run_gone_");
    const std::filesystem::path dir = folder.path();
    { std::ofstream(dir / u8"书.txt", std::ios::binary) << "old"; }
    // Gone once chapter 1 is written, while the partial file is held open.
    FakeSite site;
    site.on_get = [&](std::string_view url) {
      if (url == root + "/1_1/2.html" && std::filesystem::exists(dir)) {
        std::filesystem::remove_all(dir);
      }
    };
    std::string page = "<html><h1>书</h1>\r\n<div id=\"list\">\r\n<dl>\r\n";
    for (int i = 1; i <= 2; ++i) {
      const std::string n = std::to_string(i);
      page += "\t<dd><a href=\"/1_1/" + n + ".html\">第" + n + "章</a></dd>\r\n";
    }
    site.serve(toc, page + "</dl>\r\n</div></html>");
    site.serve(root + "/1_1/1.html", "<html><div id=\"content\">正文1</div></html>");
    site.serve(root + "/1_1/2.html",
               c.missing ? "<html>busy</html>" : "<html><div id=\"content\">正文2</div></html>");
    FakeConsole console;
    FakeClock clock;
    FakePause pause;
    FakeWallClock wall_clock;
    RetryingFetcher fetcher(site, pause, wall_clock);
    console.input = {toc};
    RunContext ctx{console, fetcher, clock, dir};
    EXPECT_EQ(run(ctx), 1);
    EXPECT_EQ(console.out.find("原有的"), std::string::npos) << console.out;
    EXPECT_EQ(console.out.find("保留在"), std::string::npos) << console.out;
    // What did fail is said, with the system's reason.
    EXPECT_NE(console.out.find("无法用 书.txt.part 替换 书.txt：" +
                               std::string(msg::REASON_NOT_FOUND) + "\n"),
              std::string::npos)
        << console.out;
  }
}

}  // namespace
}  // namespace quenlow

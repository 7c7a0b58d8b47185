#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/lines.h"
#include "site/site_address.h"

namespace quenlow {
namespace {

std::optional<std::string> answer(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quenlow");
  return command_line_answer(arguments);
}

TEST(CommandLine, VersionAndHelpAreAnsweredEverythingElseStartsTheDialogue) {
  // The site, so that two builds for two sites can be told apart.
  EXPECT_EQ(answer({"--version"}),
            "Quenlow " QUENLOW_VERSION " (" + std::string(SITE_ROOT.substr(8)) + ")");
  EXPECT_TRUE(SITE_ROOT.starts_with("https://"));
  const std::optional<std::string> help = answer({"--help"});
  ASSERT_TRUE(help);
  // Chinese, then the same in English; each names the link's form, the
  // guide, the manual page, the exit statuses and the proxy settings.
  const std::size_t english = help->find("\n\nUsage: quenlow [--version | --help]\n");
  ASSERT_NE(english, std::string::npos) << *help;
  EXPECT_TRUE(help->starts_with("用法：quenlow [--version | --help]\n")) << *help;
  const std::string chinese = help->substr(0, english);
  const std::string in_english = help->substr(english);
  const std::string form = std::string(SITE_ROOT) + "/**_*****/";
  for (const std::string& part : {chinese, in_english}) {
    for (const std::string& named : {form, std::string("130"), std::string("https_proxy"),
                                     std::string("no_proxy"), std::string("Windows")}) {
      EXPECT_NE(part.find(named), std::string::npos) << named << " in:\n" << part;
    }
  }
  // A build from a clone names the clone's guide and the pages in its build
  // folder, by paths that are there.
  EXPECT_FALSE(QUENLOW_PACKAGED);
  const std::string guide = QUENLOW_GUIDE;
  EXPECT_TRUE(guide.ends_with("/README.zh-CN.md")) << guide;
  std::vector<std::string> files = {guide};
  if (QUENLOW_HAS_MANUAL) files.insert(files.end(), {QUENLOW_MANUAL_EN, QUENLOW_MANUAL_ZH});
  for (const std::string& file : files) {
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    EXPECT_NE(chinese.find(file), std::string::npos) << file << " in:\n" << chinese;
    EXPECT_NE(in_english.find(file), std::string::npos) << file << " in:\n" << in_english;
  }
  EXPECT_EQ(help->find("/usr/share/doc/"), std::string::npos) << *help;
  EXPECT_EQ(help->find("man quenlow"), std::string::npos) << *help;
  EXPECT_NE(chinese.find("退出状态：0"), std::string::npos) << chinese;
  EXPECT_NE(in_english.find("Exit status: 0"), std::string::npos) << in_english;
  EXPECT_FALSE(help->ends_with("\n"));  // print_line ends the last line
  EXPECT_EQ(answer({"-h"}), help);
  EXPECT_EQ(answer({"--help", "more"}), help);

  // A file dropped onto the program, anything else, or nothing: the dialogue.
  const std::vector<std::vector<const char*>> dialogue = {
      {},
      {"C:\\Users\\读者\\Desktop\\书.txt"},
      {"/home/reader/--version"},
      {"--Version"},
      {"-help"},
      {"--versions"},
      {""},
      {"book.txt", "--version"},
  };
  for (const auto& arguments : dialogue) {
    EXPECT_EQ(answer(arguments), std::nullopt) << testing::PrintToString(arguments);
  }
  EXPECT_EQ(command_line_answer({}), std::nullopt);
}

// Each kind of build names its own guide and manual pages, in both languages.
TEST(CommandLine, HelpNamesTheFilesOfItsKindOfBuild) {
  using line::HelpFiles;
  struct Case {
    const char* build;
    HelpFiles files;
    std::vector<std::string> lines;
  };
  const std::string deb_guide = "/usr/share/doc/" QUENLOW_PACKAGE "/使用说明.txt";
  const Case cases[] = {
      {".deb",
       {deb_guide, HelpFiles::installed, "", ""},
       {"详细说明：" + deb_guide + "。",
        "手册页（Linux）：man quenlow（英文），man -L zh_CN quenlow（中文）。",
        "Guide, in Chinese: " + deb_guide + ".",
        "Manual page (Linux): man quenlow (English), man -L zh_CN quenlow (Chinese)."}},
      {"zip",
       {"", HelpFiles::none, "", ""},
       {"详细说明：使用说明.txt，在 zip 包里，和 quenlow.exe 在一起。",
        "Guide, in Chinese: 使用说明.txt, beside quenlow.exe in the zip."}},
      {"clone",
       {"/src/q/README.zh-CN.md", HelpFiles::built, "/b/quenlow.1", "/b/quenlow.zh_CN.1"},
       {"详细说明：/src/q/README.zh-CN.md。",
        "手册页：man -l /b/quenlow.1（英文），man -l /b/quenlow.zh_CN.1（中文）。",
        "Guide, in Chinese: /src/q/README.zh-CN.md.",
        "Manual pages: man -l /b/quenlow.1 (English), man -l /b/quenlow.zh_CN.1 (Chinese)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    const std::string help = line::usage("https://a.cn", c.files);
    // The last lines of each language, the rest being the same for every build.
    const std::size_t english = help.find("\n\nUsage: ");
    ASSERT_NE(english, std::string::npos);
    const std::size_t half = c.lines.size() / 2;
    std::string chinese_end, english_end;
    for (std::size_t i = 0; i < half; ++i) chinese_end += "\n" + c.lines[i];
    for (std::size_t i = half; i < c.lines.size(); ++i) english_end += "\n" + c.lines[i];
    EXPECT_TRUE(help.substr(0, english).ends_with(chinese_end)) << help;
    EXPECT_TRUE(help.ends_with(english_end)) << help;
    EXPECT_EQ(help.find("\n\n\n"), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace quenlow

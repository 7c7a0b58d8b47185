#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const std::string deb_guide = "/usr/share/doc/" QUENLOW_PACKAGE "/使用说明.txt";
  for (const std::string& part : {chinese, in_english}) {
    for (const std::string& named :
         {form, deb_guide, std::string("使用说明.txt"), std::string("man quenlow"),
          std::string("man -L zh_CN quenlow"), std::string("130"), std::string("https_proxy"),
          std::string("no_proxy"), std::string("Windows")}) {
      EXPECT_NE(part.find(named), std::string::npos) << named << " in:\n" << part;
    }
  }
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

}  // namespace
}  // namespace quenlow

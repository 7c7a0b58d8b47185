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
  EXPECT_EQ(answer({"--version"}), "Quenlow " QUENLOW_VERSION);
  const std::optional<std::string> help = answer({"--help"});
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->starts_with("用法：quenlow [--version | --help]\n")) << *help;
  EXPECT_NE(help->find(std::string(SITE_ROOT) + "/**_*****/"), std::string::npos) << *help;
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

// Replays the fuzz seeds and every input the fuzzers have found through the
// same invariant checks as the fuzz targets, so a fixed finding stays fixed
// without clang or libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../fuzz/invariants.h"
#include "test_util.h"

namespace quenlow {
namespace {

namespace fs = std::filesystem;

// QUENLOW_FIXTURES is tests/fixtures; the fuzz folder stands beside tests/.
const fs::path FUZZ_DIR = fs::path(QUENLOW_FIXTURES).parent_path().parent_path() / "fuzz";

struct FuzzTarget {
  const char* name;
  std::string (*check)(std::string_view);
};

const FuzzTarget TARGETS[] = {
    {"parse_index", check_index},        {"chapter_text", check_chapter_text},
    {"decode_utf8", check_decode},       {"toc_link", check_toc_link},
    {"book_file_name", check_file_name},
};

class FuzzCorpus : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzCorpus, EveryKeptInputHoldsTheInvariants) {
  const FuzzTarget& target = GetParam();
  bool any = false;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = FUZZ_DIR / kind / target.name;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(target.check(read_file(entry.path())), "") << entry.path();
      any = true;
    }
  }
  // Guards against a moved folder turning this test into one that checks nothing.
  EXPECT_TRUE(any) << "no inputs under " << FUZZ_DIR / "corpus" / target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

// The decoder's fuzz check stands on this validator, so it must itself be right.
TEST(ValidUtf8, AcceptsWellFormedAndRejectsEachIllFormedKind) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xE4\xB8\xAD\xE3\x80\x80", true},  // 中 and U+3000
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
      {"\x80", false},                     // lone continuation byte
      {"\xC0\x80", false},                 // overlong NUL
      {"\xC1\xBF", false},                 // overlong
      {"\xE0\x9F\xBF", false},             // overlong three-byte form
      {"\xED\xA0\x80", false},             // surrogate U+D800
      {"\xF0\x8F\xBF\xBF", false},         // overlong four-byte form
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE4\xB8", false},  // cut short at the end
      {"\xE4\xB8x", false},
      {"\xFF", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace quenlow

#include "text/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow {
namespace {

// One rule for every reader of controls: whole C1 and bidirectional
// controls, and nothing that merely starts like one.
TEST(TextRules, EachControlIsWholeOrNone) {
  const struct {
    std::string text;
    Control kind;
    std::size_t length;
  } cases[] = {
      {std::string(1, '\0'), Control::c0, 1},
      {"\n", Control::c0, 1},
      {"\x1B[", Control::c0, 1},
      {"\x7F", Control::c0, 1},
      {"\xC2\x80", Control::c1, 2},
      {"\xC2\x9F", Control::c1, 2},
      {"\xE2\x80\xAA", Control::bidi, 3},
      {"\xE2\x80\xAE", Control::bidi, 3},
      {"\xE2\x81\xA6", Control::bidi, 3},
      {"\xE2\x81\xA9", Control::bidi, 3},
      {"a", Control::none, 0},
      {"\xC2\xA0", Control::none, 0},      // no-break space
      {"\xC2", Control::none, 0},          // a lead byte alone
      {"\xE2\x80\xA6", Control::none, 0},  // "…"
      {"\xE2\x80\xAF", Control::none, 0},  // just past the embeddings
      {"\xE2\x81\xA5", Control::none, 0},  // just before the isolates
      {"\xE2\x80", Control::none, 0},      // cut short
      {"\xE4\xB8\xAD", Control::none, 0},  // "中"
  };
  for (const auto& c : cases) {
    const ControlAt at = control_at(c.text, 0);
    EXPECT_EQ(at.kind, c.kind) << testing::PrintToString(c.text);
    EXPECT_EQ(at.length, c.length) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(control_at("ab", 2).length, 0u);  // past the end
}

}  // namespace
}  // namespace quenlow

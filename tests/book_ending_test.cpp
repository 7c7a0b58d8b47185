/*
 * Runs book_ending over a table of inputs, expecting an old book to give way only to a complete
 * one.
 */
#include "book/book_ending.h"

#include <gtest/gtest.h>

namespace quenlow {
namespace {

TEST(BookEnding, OnlyAWholeBookReplacesAnOldOne) {
  const struct {
    bool complete;
    bool old_book_present;
    // Tells the two keep results apart: 100 gives keep_old, 0 gives keep_old_empty.
    std::uint64_t part_size;
    BookEnding ending;
  } cases[] = {
      {true, true, 100, BookEnding::replace},       {true, false, 100, BookEnding::replace},
      {false, false, 100, BookEnding::replace},  // nothing to lose: the chapters that came
      {false, false, 0, BookEnding::replace},       {false, true, 100, BookEnding::keep_old},
      {false, true, 0, BookEnding::keep_old_empty},
  };
  for (const auto& c : cases) {
    // Names a failing row by its inputs run together, such as truefalse100.
    SCOPED_TRACE(testing::Message() << c.complete << c.old_book_present << c.part_size);
    EXPECT_EQ(book_ending(c.complete, c.old_book_present, c.part_size), c.ending);
  }
}

}  // namespace
}  // namespace quenlow

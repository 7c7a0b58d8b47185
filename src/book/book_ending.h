#pragma once

#include <cstdint>

namespace quenlow {

// What a finished run does with the book it wrote into its partial file.
enum class BookEnding {
  replace,         // the new text takes the book's name, in one step
  keep_old,        // the old book stays whole; the partial file keeps the chapters it holds
  keep_old_empty,  // the old book stays whole; the partial file holds nothing and goes
};

// A book that lacks a chapter's text, or has no chapter at all, never takes
// the place of one already there: a reader's whole book is never traded for
// less. With no old book, whatever came is better than nothing.
BookEnding book_ending(bool complete, bool old_book_present, std::uint64_t part_size);

}  // namespace quenlow

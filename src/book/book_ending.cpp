/*
 * A pure decision: part_size counts only when an incomplete run meets an old book.
 */
#include "book/book_ending.h"

namespace quenlow {

BookEnding book_ending(bool complete, bool old_book_present, std::uint64_t part_size) {
  if (complete || !old_book_present) return BookEnding::replace;
  return part_size == 0 ? BookEnding::keep_old_empty : BookEnding::keep_old;
}

}  // namespace quenlow

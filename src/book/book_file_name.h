#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow {

enum class NameRules { posix, windows };

// The rules of the file system the program is built for.
NameRules native_name_rules();

// Longest file name, in the units the rules count: bytes on POSIX, UTF-16
// code units on Windows.
inline constexpr std::size_t DEFAULT_MAX_NAME_LENGTH = 255;

// The book title with every character that cannot stand in a file name of the
// given rules replaced by "_", followed by ".txt". The title is valid UTF-8,
// as all page text is once decoded: names are cut between its characters
// only, and bytes that are none are no title. Characters that would make
// the name show as something else (the bidirectional controls, C1 controls)
// count as such. Dots at the start, and blanks (space, no-break space,
// ideographic space) at either end, are left out, so that every name shows
// in a listing; a title of nothing else is named "_". A name longer than
// maxNameLength loses whole characters from the end of the title until it
// fits, ".txt" included.
std::string book_file_name(std::string_view txtTitle, NameRules rules = native_name_rules(),
                           std::size_t maxNameLength = DEFAULT_MAX_NAME_LENGTH);

// The name the book is written under until the run completes: the book file's
// name followed by ".part". When that is too long for the file system but the
// book's own name is not, the name is cut at a character boundary and a hash
// of the whole name keeps it apart from other books: "<cut>~<8 hex>.part".
// A book name that is too long already keeps the plain form, so that creating
// the partial file fails as creating the book would.
//
// Letters are in lower case, so that on a file system that ignores case two
// books whose titles differ only in case meet at the same partial file, and
// the second is refused while the first writes instead of taking its file.
std::string part_file_name(std::string_view bookFileName, NameRules rules = native_name_rules(),
                           std::size_t maxNameLength = DEFAULT_MAX_NAME_LENGTH);

}  // namespace quenlow

#pragma once

// Where the program was started, and whether the book would be lost there.

#include <string_view>

namespace quenlow {

// Whether the current folder is inside the user's temporary folder. On Windows
// that is where Explorer runs a program double-clicked in its view of a zip, so
// the book would be saved where the reader never looks. Elsewhere there is no
// such trap, and running in /tmp is common and meant: always false there.
bool started_in_temporary_folder();

// Whether `folder` is `parent` or lies inside it, comparing whole path
// components ('\\' and '/' both separate them; trailing ones are ignored).
// Both are compared as given: the caller folds case first where the file
// system ignores it.
bool is_inside_folder(std::wstring_view folder, std::wstring_view parent);

}  // namespace quenlow

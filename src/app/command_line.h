#pragma once

#include <optional>
#include <span>
#include <string>

namespace quenlow {

// What the command line asks for: the text to print before the program ends
// with status 0 ("--version", "--help" or "-h" as the first argument), or no
// value for the download dialogue. Any other argument is left alone: a file
// dropped onto the program's icon must not keep it from starting.
std::optional<std::string> command_line_answer(std::span<const char* const> arguments);

}  // namespace quenlow

#pragma once

// UTF-8 <-> UTF-16 for the Windows API, which takes wide strings.

#include <string>
#include <string_view>

namespace quenlow {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace quenlow

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quenlow {

// The parts one after another: how a line is built from its fixed texts and
// what the run fills in.
inline std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace quenlow

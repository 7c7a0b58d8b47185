#pragma once

#include <string>

namespace quenlow {

// x rounded exactly to hundredths (ties to even), written with as few
// decimals as needed but at least one: 12.5, 33.33, 100.0, 3.12.
std::string format_hundredths(double x);

}  // namespace quenlow

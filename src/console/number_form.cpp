#include "console/number_form.h"

#include <array>
#include <charconv>

namespace quenlow {

std::string format_hundredths(double x) {
  // to_chars rounds the exact binary value, ties to even, so 2.675 (stored just
  // below the tie) gives 2.67. Room for the largest double in fixed notation.
  std::array<char, 400> buffer;
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed, 2);
  if (error != std::errc()) return "0.0";  // cannot happen with this buffer
  std::string text(buffer.data(), end);
  size_t point = text.find('.');
  if (point == std::string::npos) return text;  // inf, nan
  size_t keep = text.find_last_not_of('0');
  if (keep == point) keep = point + 1;
  text.erase(keep + 1);
  // A small negative value rounds to zero, which has no sign worth showing.
  if (text == "-0.0") return "0.0";
  return text;
}

}  // namespace quenlow

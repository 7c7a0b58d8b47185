#pragma once

// A sentence written whole, with its blanks named in braces ("网站 {seconds}
// 秒内没有回应（超时）。"), filled in one pass: a value is never read for
// blanks of its own, so page text holding braces comes out as it is.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quenlow {

struct Blank {
  std::string_view name;
  std::string_view value;
};

inline std::string fill(std::string_view sentence, std::initializer_list<Blank> blanks) {
  std::string out;
  out.reserve(sentence.size());
  for (std::size_t at = 0; at < sentence.size();) {
    const std::size_t open = sentence.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : sentence.find('}', open + 1);
    if (close == std::string_view::npos) {
      out += sentence.substr(at);
      break;
    }
    out += sentence.substr(at, open - at);
    const std::string_view name = sentence.substr(open + 1, close - open - 1);
    const Blank* blank = nullptr;
    for (const Blank& b : blanks) {
      if (b.name == name) blank = &b;
    }
    // A brace that names no blank is text.
    out += blank ? blank->value : sentence.substr(open, close - open + 1);
    at = close + 1;
  }
  return out;
}

}  // namespace quenlow

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenlow {

// Cuts the content block out of a chapter page and turns its line-break tags and
// space entities into paragraph breaks and full-width indents. No value when the
// page has no content block.
std::optional<std::string> extract_chapter_text(std::string_view page);

}  // namespace quenlow

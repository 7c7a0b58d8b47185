#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// "https://" followed by the site's host name, fixed at build time; no "/" at the end.
extern const std::string_view SITE_ROOT;

// True when the whole text is SITE_ROOT + "/" + 1-2 digits + "_" + 1-6 digits + "/".
bool is_toc_link(std::string_view text);

// The book's code in a link for which is_toc_link() holds: "12_345" in
// SITE_ROOT + "/12_345/".
std::string_view toc_code(std::string_view tocLink);

// SITE_ROOT + link + ".html", nothing inserted or checked.
std::string chapter_address(std::string_view link);

}  // namespace quenlow

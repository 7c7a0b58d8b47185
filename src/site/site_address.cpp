/*
 * Recognises and builds addresses under one site root. The check eats the text from the left, each
 * step relying on the one before.
 */
#include "site/site_address.h"

#include "site_config.h"
#include "text/ascii_text.h"

namespace quenlow {

const std::string_view SITE_ROOT = "https://" QUENLOW_SITE_HOST;

namespace {

// Length of the run of ASCII digits at the start of text.
size_t digit_run(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  return n;
}

}  // namespace

bool is_toc_link(std::string_view text) {
  if (!text.starts_with(SITE_ROOT)) return false;
  text.remove_prefix(SITE_ROOT.size());
  if (!text.starts_with('/')) return false;
  text.remove_prefix(1);
  size_t book_group = digit_run(text);
  // The run is counted whole, so "/123_4/" fails here with 3 instead of matching two digits.
  if (book_group < 1 || book_group > 2) return false;
  text.remove_prefix(book_group);
  if (!text.starts_with('_')) return false;
  text.remove_prefix(1);
  size_t book_number = digit_run(text);
  if (book_number < 1 || book_number > 6) return false;
  text.remove_prefix(book_number);
  return text == "/";
}

std::string chapter_address(std::string_view link) {
  std::string address;
  address.reserve(SITE_ROOT.size() + link.size() + 5);
  address.append(SITE_ROOT).append(link).append(".html");
  return address;
}

std::string_view toc_code(std::string_view tocLink) {
  // The 1 is the slash after the root. Removing more than the text holds is undefined, so
  // is_toc_link() must have accepted it first.
  tocLink.remove_prefix(SITE_ROOT.size() + 1);
  tocLink.remove_suffix(1);
  return tocLink;
}

}  // namespace quenlow

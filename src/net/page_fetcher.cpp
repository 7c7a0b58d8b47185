#include "net/page_fetcher.h"

namespace quenlow {

std::string RetryingFetcher::get_html(std::string_view) { return {}; }

}  // namespace quenlow

#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "net/http_session.h"
#include "net/pause.h"

namespace quenlow {

inline constexpr int RETRY_PAUSE_MS = 5000;

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  // The page's text as valid UTF-8; blocks until it has it.
  virtual std::string get_html(std::string_view url) = 0;
};

// Tries again after RETRY_PAUSE_MS, without limit, printing one message per failed attempt.
class RetryingFetcher : public PageFetcher {
 public:
  RetryingFetcher(HttpSession& session, Console& console, Pause& pause)
      : session_(session), console_(console), pause_(pause) {}
  std::string get_html(std::string_view url) override;

 private:
  HttpSession& session_;
  Console& console_;
  Pause& pause_;
};

}  // namespace quenlow

#include "net/http_session.h"

namespace quenlow {
namespace {
class CurlSession : public HttpSession {
 public:
  std::optional<std::string> get(const std::string&) override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<HttpSession> make_http_session(std::string_view) { return std::make_unique<CurlSession>(); }

}  // namespace quenlow

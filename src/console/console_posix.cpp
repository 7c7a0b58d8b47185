#include <cstdio>

#include "console/console.h"

namespace quenlow {
namespace {
class StdConsole : public Console {
 public:
  std::optional<std::string> read_line(std::string_view) override { return std::nullopt; }
  void set_console_title(std::string_view) override {}
  void wait_any_key() override {}

 protected:
  void write_out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};
}  // namespace

std::unique_ptr<Console> make_system_console() { return std::make_unique<StdConsole>(); }

}  // namespace quenlow

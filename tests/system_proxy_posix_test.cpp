#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/system_proxy.h"

namespace quenlow {
namespace {

const char* const NAMES[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                             "no_proxy",    "NO_PROXY",    "http_proxy", "HTTP_PROXY"};

// Sets exactly the given proxy variables for one test, and gives back the
// environment's own afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : NAMES) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// curl reads the variables itself; they only tell whether a failure may be the
// proxy's, and which logons to offer.
TEST(SystemProxyPosix, CurlReadsTheEnvironmentItself) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> set;
    const char* proxy;
  };
  const Case cases[] = {
      {{}, ""},
      // Plain http:// addresses' proxy is not the https one.
      {{{"http_proxy", "http://h:1"}, {"HTTP_PROXY", "http://h:1"}}, ""},
      {{{"https_proxy", ""}, {"no_proxy", "*"}}, ""},
      {{{"HTTPS_PROXY", "http://upper:1"}}, "http://upper:1"},
      {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:1"}}, "http://upper:1"},
      {{{"ALL_PROXY", "socks5://all:2"}, {"NO_PROXY", "localhost"}}, "socks5://all:2"},
      {{{"all_proxy", "socks5h://all:2"}}, "socks5h://all:2"},
  };
  for (const Case& c : cases) {
    ProxyEnvironment environment;
    for (const auto& [name, value] : c.set) setenv(name, value, 1);
    EXPECT_EQ(system_proxy("https://novels.example.com/1_2/"), std::nullopt);
    EXPECT_EQ(environment_proxy(), c.proxy)
        << (c.set.empty() ? "nothing set" : c.set.front().first);
  }
}

}  // namespace
}  // namespace quenlow

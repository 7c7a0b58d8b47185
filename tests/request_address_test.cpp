#include "net/request_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quenlow {
namespace {

using namespace std::string_literals;

struct AddressCase {
  std::string address;
  std::string expected;
};

TEST(RequestAddress, EncodesOnlyWhatCannotStandInAUrl) {
  const AddressCase cases[] = {
      {"", ""},
      {"https://h.example/1_2/345.html", "https://h.example/1_2/345.html"},
      {"https://h.example/a b.html", "https://h.example/a%20b.html"},
      {"/第一章", "/%E7%AC%AC%E4%B8%80%E7%AB%A0"},
      {"/x\ty\r\n", "/x%09y%0D%0A"},
      {"/a\0b"s, "/a%00b"},
      {"/\x1F\x7F", "/%1F%7F"},
      {"/\xFF\x80", "/%FF%80"},
      {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      // Already encoded addresses and fragments pass as they are.
      {"/a%20b#top", "/a%20b#top"},
      {"/?q=1&r=a+b;c=d,e:f@g!h$i'j(k)l*m~n-o_p.q[r]",
       "/?q=1&r=a+b;c=d,e:f@g!h$i'j(k)l*m~n-o_p.q[r]"},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(request_address(c.address), c.expected) << c.address;
  }
}

TEST(RequestAddress, EveryByteEitherStaysOrBecomesUppercaseHex) {
  const std::string kept_punctuation = "!#$%&'()*+,-./:;=?@[]_~";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool kept = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                      kept_punctuation.find(c) != std::string::npos;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", b);
    EXPECT_EQ(request_address(std::string(1, c)), kept ? std::string(1, c) : std::string(hex))
        << "byte " << b;
  }
}

}  // namespace
}  // namespace quenlow

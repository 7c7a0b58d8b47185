#include "net/system_chain.h"

#include <gtest/gtest.h>

#include <memory>

namespace quenlow {
namespace {

struct HandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The transfer watch aborts a transfer from a callback too (a redirect whose
// body never ends): unless the chain check itself refused, that is no
// certificate failure, whichever the platform's check.
TEST(SystemChain, AnAbortOfAnotherCallbackIsNoCertificateFailure) {
  const std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(check_chain_with_the_system(handle.get()));
  for (CURLcode result : {CURLE_ABORTED_BY_CALLBACK, CURLE_OK, CURLE_WEIRD_SERVER_REPLY}) {
    EXPECT_EQ(with_chain_refusal(handle.get(), result), result) << result;
  }
}

}  // namespace
}  // namespace quenlow

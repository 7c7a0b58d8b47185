#include "console/number_form.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quenlow {
namespace {

struct FormCase {
  double x;
  const char* expected;
};

TEST(FormatHundredths, RoundsExactValueTiesToEvenAndTrims) {
  const FormCase cases[] = {
      {12.5, "12.5"},
      {1.0 / 3.0 * 100.0, "33.33"},
      {2.0 / 3.0 * 100.0, "66.67"},
      {100.0, "100.0"},
      {60.0, "60.0"},
      {7.000000000000001, "7.0"},
      {0.001, "0.0"},
      {0.0, "0.0"},
      {1.0 / 32.0 * 100.0, "3.12"},  // 3.125 exactly: tie goes to the even 2
      {1.0 / 8.0 * 100.0, "12.5"},
      {3.125, "3.12"},
      {3.135, "3.13"},  // stored just below the tie
      {2.675, "2.67"},  // stored just below the tie
      {0.125, "0.12"},  // exact tie, even below
      {0.375, "0.38"},  // exact tie, even above
      {0.005, "0.01"},  // stored just above the tie
      {0.015, "0.01"},  // stored just below the tie
      {1.995, "2.0"},   // carries into the units
      {9.999, "10.0"},
      {99.995, "100.0"},  // stored above the tie: 100.00 then trimmed
      {0.1, "0.1"},
      {0.10000000000000001, "0.1"},
      {1.05, "1.05"},
      {123456.78, "123456.78"},
      {1e20, "100000000000000000000.0"},
      {-2.5, "-2.5"},
      {-33.336, "-33.34"},
      {-0.001, "0.0"},
      {-0.0, "0.0"},
  };
  for (const FormCase& c : cases) {
    EXPECT_EQ(format_hundredths(c.x), c.expected) << "x = " << c.x;
  }
}

TEST(FormatHundredths, ExtremeValuesDoNotBreak) {
  std::string largest = format_hundredths(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 309u + 2u);
  EXPECT_EQ(largest.substr(0, 6), "179769");
  EXPECT_EQ(largest.substr(largest.size() - 2), ".0");
  EXPECT_EQ(format_hundredths(-std::numeric_limits<double>::max()), "-" + largest);
  EXPECT_EQ(format_hundredths(std::numeric_limits<double>::denorm_min()), "0.0");
  EXPECT_EQ(format_hundredths(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_hundredths(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(format_hundredths(std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace
}  // namespace quenlow

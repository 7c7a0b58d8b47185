#include "net/retry_after.h"

#include <algorithm>
#include <array>

#include "net/ascii_text.h"

namespace quenlow {
namespace {

constexpr std::array<std::string_view, 7> DAYS = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> LONG_DAYS = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the text piece by piece; any mismatch leaves it failed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool literal(std::string_view word) {
    if (!ok_ || !text_.starts_with(word)) return ok_ = false;
    text_.remove_prefix(word.size());
    return true;
  }
  // Exactly `count` digits.
  int digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ok_ || text_.empty() || !is_digit(text_.front())) {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (text_.front() - '0');
      text_.remove_prefix(1);
    }
    return value;
  }
  // One of the names, its index.
  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (ok_ && text_.starts_with(names[i])) {
        text_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }
  bool at_end() const { return ok_ && text_.empty(); }
  bool ok() const { return ok_; }

 private:
  std::string_view text_;
  bool ok_ = true;
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = static_cast<int>(year - era * 400);
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "08:49:37"
void read_time(Reader& r, int& hour, int& minute, int& second) {
  hour = r.digits(2);
  r.literal(":");
  minute = r.digits(2);
  r.literal(":");
  second = r.digits(2);
}

}  // namespace

std::optional<std::int64_t> civil_to_unix(int year, int month, int day, int hour, int minute,
                                          int second) {
  static constexpr int MONTH_DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > MONTH_DAYS[month - 1] ||
      (month == 2 && day == 29 && !leap(year)) || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  int hour = 0, minute = 0, second = 0;
  {  // Sun, 06 Nov 1994 08:49:37 GMT
    Reader r(text);
    r.name(DAYS);
    r.literal(", ");
    const int day = r.digits(2);
    r.literal(" ");
    const int month = r.name(MONTHS) + 1;
    r.literal(" ");
    const int year = r.digits(4);
    r.literal(" ");
    read_time(r, hour, minute, second);
    r.literal(" GMT");
    if (r.at_end()) return civil_to_unix(year, month, day, hour, minute, second);
  }
  {  // Sunday, 06-Nov-94 08:49:37 GMT: a two-digit year is in 1970..2069
    Reader r(text);
    r.name(LONG_DAYS);
    r.literal(", ");
    const int day = r.digits(2);
    r.literal("-");
    const int month = r.name(MONTHS) + 1;
    r.literal("-");
    const int yy = r.digits(2);
    r.literal(" ");
    read_time(r, hour, minute, second);
    r.literal(" GMT");
    if (r.at_end())
      return civil_to_unix(yy < 70 ? 2000 + yy : 1900 + yy, month, day, hour, minute, second);
  }
  {  // Sun Nov  6 08:49:37 1994
    Reader r(text);
    r.name(DAYS);
    r.literal(" ");
    const int month = r.name(MONTHS) + 1;
    r.literal(" ");
    int day = 0;
    if (text.size() > 8 && text[8] == ' ') {
      r.literal(" ");
      day = r.digits(1);
    } else {
      day = r.digits(2);
    }
    r.literal(" ");
    read_time(r, hour, minute, second);
    r.literal(" ");
    const int year = r.digits(4);
    if (r.at_end()) return civil_to_unix(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

std::optional<int> retry_after_wait_ms(long status, const std::optional<std::string_view>& header,
                                       std::int64_t now_unix_seconds, int usual_ms) {
  if ((status != 429 && status != 503) || !header) return std::nullopt;
  const std::string_view value = trim_blanks(*header);
  constexpr std::int64_t MAX_S = MAX_RETRY_AFTER_MS / 1000;
  std::optional<std::int64_t> seconds;
  if (!value.empty() && std::all_of(value.begin(), value.end(), is_digit)) {
    seconds = 0;
    for (char c : value) {
      seconds = std::min(*seconds * 10 + (c - '0'), MAX_S + 1);
    }
  } else if (std::optional<std::int64_t> date = parse_http_date(value)) {
    seconds = std::clamp<std::int64_t>(*date - now_unix_seconds, 0, MAX_S);
  }
  if (!seconds) return usual_ms;
  const int asked_ms = static_cast<int>(std::min(*seconds, MAX_S) * 1000);
  return std::clamp(asked_ms, std::min(usual_ms, MAX_RETRY_AFTER_MS), MAX_RETRY_AFTER_MS);
}

}  // namespace quenlow

/*
 * Builds the lines shown to the reader by filling the named blanks of the message templates with
 * values, and returns each as a string; nothing here prints or keeps state between calls. The
 * names given to fill are the ones in braces in the templates, so a blank renamed in one place
 * must be renamed in the other. File failures pass through file_reason, which words the causes
 * found by the program itself and leaves system codes to the platform's table. Network failures
 * pass through failure_reason, which chooses a sentence by kind and, for some kinds, by whether a
 * proxy may be at fault.
 */
#include "console/lines.h"

#include <string>
#include <vector>

#include "console/file_reason.h"
#include "console/messages.h"
#include "console/number_form.h"
#include "net/http_session.h"
#include "text/concat.h"
#include "text/fill.h"

namespace quenlow::line {
namespace {

// The page limit as the reader knows sizes.
std::string page_limit_mib() { return std::to_string(MAX_PAGE_TEXT >> 20); }

}  // namespace

std::string version(std::string_view site_host) {
  return fill(msg::VERSION, {{"version", QUENLOW_VERSION}, {"site", site_host}});
}

// An empty guide path selects the sentences that say the guide lies beside the program; otherwise
// the path is filled in. The one test decides for both languages, so the two halves of the help
// agree.
std::string usage(std::string_view site_root, const HelpFiles& files) {
  const bool beside = files.guide.empty();
  const std::string guide = beside ? std::string(msg::USAGE_GUIDE_BESIDE)
                                   : fill(msg::USAGE_GUIDE_AT, {{"guide", files.guide}});
  const std::string guide_en = beside ? std::string(msg::USAGE_GUIDE_BESIDE_EN)
                                      : fill(msg::USAGE_GUIDE_AT_EN, {{"guide", files.guide}});
  // Both stay empty for HelpFiles::none, and that emptiness is what leaves the manual lines out
  // further down.
  std::string manual, manual_en;
  if (files.manual == HelpFiles::installed) {
    manual = msg::USAGE_MAN_INSTALLED;
    manual_en = msg::USAGE_MAN_INSTALLED_EN;
  } else if (files.manual == HelpFiles::built) {
    // Both paths appear in the Chinese and in the English sentence, so one list of blanks serves
    // the two fills.
    const std::initializer_list<Blank> pages = {{"manual_en", files.manual_en},
                                                {"manual_zh", files.manual_zh}};
    manual = fill(msg::USAGE_MAN_BUILT, pages);
    manual_en = fill(msg::USAGE_MAN_BUILT_EN, pages);
  }
  // Chinese first, for the readers the program is made for; then English. One
  // line each; print_line ends the last. A build without manual pages names none.
  std::vector<std::string> lines = {
      std::string(msg::USAGE),
      "",
      fill(msg::USAGE_LINK, {{"root", site_root}}),
      std::string(msg::USAGE_SAVED),
      "",
      concat({"  ", msg::USAGE_VERSION}),
      concat({"  ", msg::USAGE_HELP}),
      std::string(msg::USAGE_OTHERS),
      "",
      std::string(msg::USAGE_EXIT),
      std::string(msg::USAGE_EXIT_SIGNAL),
      std::string(msg::USAGE_PROXY_WINDOWS),
      std::string(msg::USAGE_PROXY_LINUX),
      guide,
  };
  // Tested first because an empty string pushed here would show up as a blank line.
  if (!manual.empty()) lines.push_back(manual);
  // The English half is added only now, so that the optional Chinese manual line comes before it.
  // Its first empty string is the blank line between the languages.
  lines.insert(lines.end(), {
                                "",
                                std::string(msg::USAGE_EN),
                                "",
                                std::string(msg::USAGE_LINK_EN),
                                fill(msg::USAGE_FORM_EN, {{"root", site_root}}),
                                std::string(msg::USAGE_SAVED_EN),
                                "",
                                concat({"  ", msg::USAGE_VERSION_EN}),
                                concat({"  ", msg::USAGE_HELP_EN}),
                                std::string(msg::USAGE_OTHERS_EN),
                                "",
                                std::string(msg::USAGE_EXIT_EN),
                                std::string(msg::USAGE_EXIT_SIGNAL_EN),
                                std::string(msg::USAGE_PROXY_WINDOWS_EN),
                                std::string(msg::USAGE_PROXY_LINUX_EN),
                                guide_en,
                            });
  if (!manual_en.empty()) lines.push_back(manual_en);
  std::string out;
  for (const std::string& line : lines) {
    // Compares addresses, not text, since several lines are equal empty strings. The loop variable
    // must stay a reference for this: a copy would never have the first element's address. A break
    // goes before each line but the first, so "a", "", "b" become "a", a blank line and "b", with
    // no break at the end.
    if (&line != &lines.front()) out += '\n';
    out += line;
  }
  return out;
}

std::string banner(std::string_view site_root) { return fill(msg::BANNER, {{"root", site_root}}); }

std::string input_ended() { return std::string(msg::INPUT_ENDED); }

// The template begins with a line break of its own, so the caller need not add one to set this
// line apart.
std::string parsed(std::string_view title, std::size_t chapters) {
  return fill(msg::PARSED, {{"title", title}, {"count", std::to_string(chapters)}});
}

std::string press_to_start() { return std::string(msg::PRESS_TO_START); }

std::string index_too_large(std::string_view address) {
  // The limit is shown in whole MiB: the shift by 20 bits divides by 1048576 and drops any
  // remainder, so 3145728 bytes would read as 3.
  return fill(msg::INDEX_TOO_LARGE, {{"mib", page_limit_mib()}, {"address", address}});
}

std::string index_gave_up(std::string_view address) {
  return fill(msg::INDEX_GAVE_UP, {{"address", address}});
}

// The number of attempts is the caller's count, shown as given. The sentence points to a reason
// "above", so the reason line has to be printed before this one.
std::string index_site_answer_gave_up(std::string_view address, int attempts) {
  return fill(msg::INDEX_SITE_ANSWER_GAVE_UP,
              {{"attempts", std::to_string(attempts)}, {"address", address}});
}

std::string index_not_sent(std::string_view address) {
  return fill(msg::INDEX_NOT_SENT, {{"address", address}});
}

std::string index_not_utf8(std::string_view address) {
  return fill(msg::INDEX_NOT_UTF8, {{"address", address}});
}

// The number is printed as passed, with nothing added to it, so the caller must count from 1: 3
// and 120 give "3/120", then the title and the address.
std::string chapter_progress(std::size_t number, std::size_t count, std::string_view title,
                             std::string_view address) {
  return fill(msg::CHAPTER_PROGRESS, {{"number", std::to_string(number)},
                                      {"count", std::to_string(count)},
                                      {"title", title},
                                      {"address", address}});
}

std::string chapter_not_on_site(std::string_view title) {
  return fill(msg::CHAPTER_NOT_ON_SITE, {{"title", title}});
}

std::string chapter_too_large(std::string_view title) {
  return fill(msg::CHAPTER_TOO_LARGE, {{"mib", page_limit_mib()}, {"title", title}});
}

std::string chapter_site_answer_gave_up(std::string_view title, int attempts) {
  return fill(msg::CHAPTER_SITE_ANSWER_GAVE_UP,
              {{"attempts", std::to_string(attempts)}, {"title", title}});
}

// Like the index line of the same kind, this refers to a reason already shown above it.
std::string chapter_not_sent(std::string_view title) {
  return fill(msg::CHAPTER_NOT_SENT, {{"title", title}});
}

std::string chapter_unreadable(std::string_view title) {
  return fill(msg::CHAPTER_UNREADABLE, {{"title", title}});
}

std::string chapter_not_utf8(std::string_view title) {
  return fill(msg::CHAPTER_NOT_UTF8, {{"title", title}});
}

std::string chapter_without_text(std::string_view title, std::string_view address) {
  return fill(msg::CHAPTER_WITHOUT_TEXT, {{"title", title}, {"address", address}});
}

// Takes a value already in percent, such as 12.5 and not 0.125: nothing here multiplies, and the
// template supplies the percent sign.
std::string progress_title(double percent) {
  return fill(msg::PROGRESS_TITLE,
              {{"percent", format_hundredths(percent)}, {"app", msg::APP_TITLE}});
}

std::string done(double seconds) {
  return fill(msg::DONE, {{"seconds", format_hundredths(seconds)}});
}

std::string file_reason(const FileError& error) {
  switch (error.cause) {
    // Only this cause reads error.code, in the call after the switch. The others are worded here,
    // without looking at the code.
    case FileError::system:
      break;
    case FileError::folder:
      return std::string(msg::REASON_IS_FOLDER);
    // Shares its words with the system's disk input and output errors.
    case FileError::wrote_nothing:
      return std::string(msg::REASON_IO);
    case FileError::not_writable:
      return std::string(msg::REASON_NOT_OPEN);
    case FileError::not_closed:
      return std::string(msg::REASON_BUSY);
    case FileError::part_gone:
      return std::string(msg::REASON_NOT_FOUND);
  }
  return system_file_reason(error.code);
}

std::string file_not_created(std::string_view name, const FileError& error) {
  return fill(msg::FILE_NOT_CREATED, {{"file", name}, {"reason", file_reason(error)}});
}

std::string file_not_written(std::string_view name, const FileError& error) {
  return fill(msg::FILE_NOT_WRITTEN, {{"file", name}, {"reason", file_reason(error)}});
}

// The first name is the partial file that was to take the book's place, the second the book
// itself. Both are views of text, so swapping them would compile and tell the reader the wrong
// thing.
std::string file_not_replaced(std::string_view part_name, std::string_view name,
                              const FileError& error) {
  return fill(msg::FILE_NOT_REPLACED,
              {{"part", part_name}, {"book", name}, {"reason", file_reason(error)}});
}

std::string book_busy(std::string_view name) { return fill(msg::BOOK_BUSY, {{"book", name}}); }

std::string old_book_kept(std::string_view name) {
  return fill(msg::OLD_BOOK_KEPT, {{"book", name}});
}

std::string incomplete_old_book_kept(std::string_view name) {
  return fill(msg::INCOMPLETE_OLD_BOOK_KEPT, {{"book", name}});
}

std::string no_chapters_old_book_kept(std::string_view name) {
  return fill(msg::NO_CHAPTERS_OLD_BOOK_KEPT, {{"book", name}});
}

std::string chapters_kept_in(std::string_view part_name) {
  return fill(msg::CHAPTERS_KEPT_IN, {{"part", part_name}});
}

std::string cookies_dropped() { return std::string(msg::COOKIES_DROPPED); }

std::string request_failed() { return std::string(msg::REQUEST_FAILED); }

// The or_proxy flag changes the words of five kinds only: certificate, secure connection, refused,
// timed out and bad response. The remaining kinds read the same with or without it.
std::string failure_reason(const Failure& failure) {
  const bool either = failure.or_proxy;
  switch (failure.kind) {
    case FailureKind::certificate:
      return std::string(either ? msg::WHY_CERTIFICATE_OR_PROXY : msg::WHY_CERTIFICATE);
    case FailureKind::secure_connection:
      return std::string(either ? msg::WHY_SECURE_CONNECTION_OR_PROXY : msg::WHY_SECURE_CONNECTION);
    case FailureKind::host_not_found:
      return std::string(msg::WHY_HOST_NOT_FOUND);
    case FailureKind::refused:
      return std::string(either ? msg::WHY_REFUSED_OR_PROXY : msg::WHY_REFUSED);
    case FailureKind::timed_out: {
      // The fetcher doubles the wait up to MAX_WAIT_S: only a shorter one grows.
      const bool grows = failure.seconds < MAX_WAIT_S;
      // Two independent choices give four sentences: who may have failed, and whether the next
      // wait is longer. If MAX_WAIT_S were 60, a wait of 30 would promise a longer one next time
      // and a wait of 60 would not. Each sentence has the same blank for the seconds.
      const std::string_view sentence =
          either ? (grows ? msg::WHY_TIMED_OUT_OR_PROXY : msg::WHY_TIMED_OUT_OR_PROXY_LONGEST)
                 : (grows ? msg::WHY_TIMED_OUT : msg::WHY_TIMED_OUT_LONGEST);
      return fill(sentence, {{"seconds", std::to_string(failure.seconds)}});
    }
    case FailureKind::too_slow:
      // The byte figure is the fixed minimum SLOW_MIN_BYTES, not the amount that arrived.
      return fill(msg::WHY_TOO_SLOW, {{"seconds", std::to_string(failure.seconds)},
                                      {"bytes", std::to_string(SLOW_MIN_BYTES)}});
    case FailureKind::redirect_to_http:
      return std::string(msg::WHY_REDIRECT_TO_HTTP);
    case FailureKind::redirect_to_other_site:
      return std::string(msg::WHY_REDIRECT_TO_OTHER_SITE);
    case FailureKind::bad_response:
      return std::string(either ? msg::WHY_BAD_RESPONSE_OR_PROXY : msg::WHY_BAD_RESPONSE);
    case FailureKind::busy:
      // Here the seconds are the pause before the next attempt, while for a timeout they are the
      // time already waited.
      return fill(msg::WHY_BUSY, {{"seconds", std::to_string(failure.seconds)}});
    case FailureKind::server_error:
      // For this kind the code is shown as the site's status; for the kind "other" the same field
      // is shown as the network engine's error number.
      return fill(msg::WHY_SERVER_ERROR, {{"status", std::to_string(failure.code)}});
    case FailureKind::proxy_unreachable:
      return std::string(msg::WHY_PROXY_UNREACHABLE);
    case FailureKind::proxy_refused:
      return std::string(msg::WHY_PROXY_REFUSED);
    case FailureKind::proxy_password:
      return std::string(msg::WHY_PROXY_PASSWORD);
    case FailureKind::proxy_certificate:
      return std::string(msg::WHY_PROXY_CERTIFICATE);
    case FailureKind::proxy_bad_response:
      return std::string(msg::WHY_PROXY_BAD_RESPONSE);
    case FailureKind::proxy_cannot_reach_site:
      return std::string(msg::WHY_PROXY_CANNOT_REACH_SITE);
    case FailureKind::redirect_loop:
      return std::string(msg::WHY_REDIRECT_LOOP);
    case FailureKind::redirect_to_other_scheme:
      return std::string(msg::WHY_REDIRECT_TO_OTHER_SCHEME);
    case FailureKind::headers_too_large:
      return std::string(msg::WHY_HEADERS_TOO_LARGE);
    case FailureKind::bad_location:
      return std::string(msg::WHY_BAD_LOCATION);
    case FailureKind::bad_address:
      return std::string(msg::WHY_BAD_ADDRESS);
    case FailureKind::address_too_long:
      return fill(msg::WHY_ADDRESS_TOO_LONG, {{"bytes", std::to_string(MAX_ADDRESS)}});
    case FailureKind::other:
      break;
  }
  // Reached by the kind "other", and by a value no case names, so there is a sentence for every
  // failure.
  return fill(msg::WHY_OTHER, {{"code", std::to_string(failure.code)}});
}

// Wraps the bare sentence in the template that introduces a reason; failure_reason gives it
// without that lead-in.
std::string reason(const Failure& failure) {
  return fill(msg::REASON, {{"reason", failure_reason(failure)}});
}

}  // namespace quenlow::line

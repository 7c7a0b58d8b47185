#pragma once

// Every line the reader sees, each kind built whole here from the values it
// shows, in the words of messages.h. Below this edge failures are values:
// what failed, and the system's own code.

#include <cstddef>
#include <string>
#include <string_view>

#include "book/file_error.h"
#include "net/failure.h"

namespace quenlow::line {

// Where this build's guide and manual pages are, for the usage to name.
struct HelpFiles {
  // The guide's path; empty: 使用说明.txt beside quenlow.exe, as the zip has it.
  std::string_view guide;
  enum Manual { installed, built, none } manual = none;
  // The built manual pages' paths, English and Chinese (Manual::built).
  std::string_view manual_en, manual_zh;
};

// The command line's answers: the version and the site it is built for; the
// usage, in Chinese then in English, naming this build's guide and manual pages.
std::string version(std::string_view site_host);
std::string usage(std::string_view site_root, const HelpFiles& files);

// Start-up and the index phase.
std::string banner(std::string_view site_root);
std::string input_ended();
std::string parsed(std::string_view title, std::size_t chapters);
std::string press_to_start();
std::string index_too_large(std::string_view address);
std::string index_gave_up(std::string_view address);
// The site answered the page wrongly at each of its attempts, for as long as
// the give-up rules wait; its address cannot be sent.
std::string index_site_answer_gave_up(std::string_view address, int attempts);
std::string index_not_sent(std::string_view address);
std::string index_not_utf8(std::string_view address);

// The chapters.
std::string chapter_progress(std::size_t number, std::size_t count, std::string_view title,
                             std::string_view address);
std::string chapter_not_on_site(std::string_view title);
std::string chapter_too_large(std::string_view title);
std::string chapter_unreadable(std::string_view title);
std::string chapter_site_answer_gave_up(std::string_view title, int attempts);
std::string chapter_not_sent(std::string_view title);
std::string chapter_not_utf8(std::string_view title);
// One line of the list of chapters left without text.
std::string chapter_without_text(std::string_view title, std::string_view address);
// The console's title while the chapters come: the share done, in percent.
std::string progress_title(double percent);
std::string done(double seconds);

// The book's files.
std::string file_reason(const FileError& error);
std::string file_not_created(std::string_view name, const FileError& error);
std::string file_not_written(std::string_view name, const FileError& error);
std::string file_not_replaced(std::string_view part_name, std::string_view name,
                              const FileError& error);
std::string book_busy(std::string_view name);
// The old book after a failure of the partial file, after an incomplete
// download, and after a contents page without chapters.
std::string old_book_kept(std::string_view name);
std::string incomplete_old_book_kept(std::string_view name);
std::string no_chapters_old_book_kept(std::string_view name);
std::string chapters_kept_in(std::string_view part_name);

// The site set more cookies than the session keeps: some were dropped.
std::string cookies_dropped();

// A failed attempt at a page, and why.
std::string request_failed();
std::string failure_reason(const Failure& failure);
std::string reason(const Failure& failure);

}  // namespace quenlow::line

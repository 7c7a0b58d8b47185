#include "app/run.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book/book_ending.h"
#include "book/book_file.h"
#include "console/lines.h"
#include "console/messages.h"
#include "net/give_up.h"
#include "net/url.h"
#include "site/chapter_text.h"
#include "site/index_parser.h"
#include "site/page_encoding.h"
#include "site/site_address.h"

namespace quenlow {
namespace {

int finish(Console& console, int status) {
  console.print_line({msg::PRESS_TO_EXIT});
  console.wait_any_key();
  return status;
}

// Where a chapter link leads, and whether that is on the site of the contents page.
struct ChapterAddress {
  std::string address;  // as fetched, or as resolved when it is skipped
  bool on_site = false;
};

// A link is the href as the contents page wrote it, less its ".html", resolved
// against the address that page came from (after its redirects), as a browser
// resolves it. A path from the site's root keeps the address it always had.
// Only the site the page came from and the site's own root count as the site:
// a contents page moved to another site adds that site and no other.
ChapterAddress chapter_address_from(std::string_view toc_url, const std::string& link) {
  if (link.starts_with('/') && !link.starts_with("//")) return {chapter_address(link), true};
  const std::string href = link + ".html";
  const std::optional<std::string> resolved = resolve_url(toc_url, href);
  if (!resolved) return {href, false};
  return {*resolved, same_site(*resolved, toc_url) || same_site(*resolved, SITE_ROOT)};
}

// Words at the console what the fetcher tells of one page, and reads the
// page for it with `read`.
class PageLines : public FetchStatus {
 public:
  PageLines(Console& console, std::function<bool(const FetchedPage&)> read,
            std::string without_text)
      : console_(console), read_(std::move(read)), without_text_(std::move(without_text)) {}
  bool holds_text(const FetchedPage& page) override { return read_(page); }
  void attempt_failed(const Failure& failure, bool again, bool with_reason) override {
    // The last attempt promises no other: the caller says the page was given up.
    if (again) console_.print_line({line::request_failed()});
    if (with_reason) console_.print_line({line::reason(failure)});
  }
  void page_without_text() override { console_.print_line({without_text_}); }
  void cookies_dropped() override { console_.print_line({line::cookies_dropped()}); }

 private:
  Console& console_;
  std::function<bool(const FetchedPage&)> read_;
  std::string without_text_;
};

bool never_sent(const Failure& failure) { return setback_of(failure.kind) == Setback::never_sent; }

// What a contents page yields, its titles, is mostly UTF-8.
bool index_in_utf8(const BookIndex& index) {
  Utf8Share share;
  share.add(index.txtTitle);
  for (const ChapterEntry& entry : index.linkReg) share.add(entry.title);
  return !share.mostly_not_utf8();
}

// The chapter's text, or none when the page keeps coming without its content
// block, the fetcher gave up on it, or the page is too large to read or mostly
// not UTF-8. A link that leads to another host or scheme is never fetched.
std::optional<std::string> fetch_chapter_text(RunContext& ctx, const ChapterEntry& entry,
                                              const ChapterAddress& chapter) {
  Console& console = ctx.console;
  if (!chapter.on_site) {
    console.print_line({line::chapter_not_on_site(entry.title)});
    return std::nullopt;
  }
  std::optional<std::string> text;
  PageLines lines(
      console,
      [&](const FetchedPage& page) {
        text = extract_chapter_text(page.text);
        return text.has_value();
      },
      line::chapter_unreadable(entry.title));
  const FetchedPage page = ctx.fetcher.get_page(chapter.address, lines);
  if (page.gave_up) {
    console.print_line({never_sent(*page.gave_up)
                            ? line::chapter_not_sent(entry.title)
                            : line::chapter_site_answer_gave_up(entry.title, page.attempts)});
    return std::nullopt;
  }
  if (page.too_large) {
    console.print_line({line::chapter_too_large(entry.title)});
    return std::nullopt;
  }
  // A page in another encoding stays so however often it is fetched: a
  // chapter without text, never a good one of U+FFFD.
  if (text && mostly_not_utf8(*text)) {
    console.print_line({line::chapter_not_utf8(entry.title)});
    return std::nullopt;
  }
  // None: the page never held its text; the list at the end names the chapter.
  return text;
}

// A table of contents as read, and the address its page finally came from,
// after the site's redirects: the page's links are read against that one.
struct ContentsPage {
  BookIndex index;
  std::string address;
};

// One book's download: the book file, and what the reader is told of it.
// Every claim about a file is checked just before it is made: the folder may
// have gone during the run.
class BookDownload {
 public:
  BookDownload(RunContext& ctx, const BookIndex& index, std::string_view toc_url)
      : ctx_(ctx), console_(ctx.console), index_(index), toc_url_(toc_url) {}

  // Every chapter into the book file, and how it ended; the exit status.
  int run(double time_start) {
    if (!open()) return 1;
    const std::size_t n = index_.linkReg.size();
    for (std::size_t i = 1; i <= n; ++i) {
      if (auto error = write_chapter(i, n)) return write_failed(*error);
      const double percent = static_cast<double>(i) / static_cast<double>(n) * 100;
      console_.set_console_title(line::progress_title(percent));
    }
    if (auto error = txt_.close()) return write_failed(*error);
    return end(time_start);
  }

 private:
  bool open() {
    const std::optional<OpenFailure> failure = txt_.open(index_.txtTitle, ctx_.out_dir);
    if (!failure) return true;
    switch (failure->kind) {
      case OpenFailure::book_refused:
        console_.print_line({line::file_not_created(txt_.name(), failure->error)});
        break;
      case OpenFailure::part_busy:
        console_.print_line({line::book_busy(txt_.name())});
        break;
      case OpenFailure::part_failed:
        console_.print_line({line::file_not_created(txt_.part_name(), failure->error)});
        old_book_kept();
        break;
    }
    return false;
  }

  // The progress line, the title, then the text if it came.
  std::optional<FileError> write_chapter(std::size_t i, std::size_t n) {
    const ChapterEntry& entry = index_.linkReg[i - 1];
    const ChapterAddress chapter = chapter_address_from(toc_url_, entry.link);
    console_.print_line({line::chapter_progress(i, n, entry.title, chapter.address)});
    if (auto error = txt_.write(entry.title)) return error;
    if (auto error = txt_.write("\n")) return error;
    const std::optional<std::string> txtData = fetch_chapter_text(ctx_, entry, chapter);
    if (txtData) {
      // Written as it is, with no joined copy of a text that may be large.
      if (auto error = txt_.write(*txtData)) return error;
      if (auto error = txt_.write("\n\n")) return error;
    } else {
      without_text_.push_back(line::chapter_without_text(entry.title, chapter.address));
    }
    // Each finished chapter reaches the disk, so an interrupted run keeps it.
    if (auto error = txt_.flush()) return error;
    if (txtData) console_.print_line({*txtData});
    return std::nullopt;
  }

  // After the last chapter: the book in place if it is whole, the time taken,
  // the chapters without text, and what became of the old book.
  int end(double time_start) {
    const std::size_t n = index_.linkReg.size();
    // Until here the old book, if any, is untouched.
    const BookEnding ending =
        book_ending(without_text_.empty() && n > 0, txt_.book_present(), txt_.kept_size());
    if (ending == BookEnding::keep_old_empty) txt_.discard();
    if (ending == BookEnding::replace) {
      if (auto error = txt_.replace_book()) {
        console_.print_line({line::file_not_replaced(txt_.part_name(), txt_.name(), *error)});
        old_book_kept();
        chapters_kept();
        return 1;
      }
    }
    const double time_end = ctx_.clock.now_seconds();
    // A clock that went back (the monotonic one cannot) shows no time, never a negative one.
    console_.print_line({line::done(std::max(0.0, time_end - time_start))});
    if (!without_text_.empty()) {
      console_.print_line({msg::CHAPTERS_WITHOUT_TEXT});
      for (const std::string& chapter : without_text_) console_.print_line({chapter});
    }
    if (ending != BookEnding::replace) {
      old_book_kept(n == 0 ? line::no_chapters_old_book_kept : line::incomplete_old_book_kept);
      chapters_kept();
      return 1;
    }
    return without_text_.empty() ? 0 : 1;
  }

  // Every failure of the partial file says which file failed and what is left.
  int write_failed(const FileError& error) {
    console_.print_line({line::file_not_written(txt_.part_name(), error)});
    old_book_kept();
    chapters_kept();
    return 1;
  }
  void old_book_kept(std::string (*kept_line)(std::string_view) = line::old_book_kept) {
    if (txt_.book_present()) console_.print_line({kept_line(txt_.name())});
  }
  void chapters_kept() {
    if (txt_.kept_size() > 0 && txt_.part_present()) {
      console_.print_line({line::chapters_kept_in(txt_.part_name())});
    }
  }

  RunContext& ctx_;
  Console& console_;
  const BookIndex& index_;
  std::string_view toc_url_;
  BookFile txt_;
  std::vector<std::string> without_text_;
};

// Fetches and reads the table of contents, shows what was found and waits for
// the go-ahead. No value when the page could not be read.
std::optional<ContentsPage> run_index_phase(RunContext& ctx, const std::string& url) {
  Console& console = ctx.console;
  std::optional<BookIndex> index;
  PageLines lines(
      console,
      [&](const FetchedPage& page) {
        index = parse_index(page.text);
        return index.has_value();
      },
      std::string(msg::INDEX_UNREADABLE));
  FetchedPage page = ctx.fetcher.get_page(url, lines);
  if (page.gave_up) {
    console.print_line({never_sent(*page.gave_up)
                            ? line::index_not_sent(url)
                            : line::index_site_answer_gave_up(url, page.attempts)});
    return std::nullopt;
  }
  // No table of contents is that large: trying again would only fetch it again.
  if (page.too_large) {
    console.print_line({line::index_too_large(url)});
    return std::nullopt;
  }
  // Only a page that came and holds no book blames the link.
  if (!index) {
    console.print_line({msg::INDEX_UNREADABLE_LAST});
    console.print_line({line::index_gave_up(url)});
    return std::nullopt;
  }
  // Another encoding: titles of U+FFFD, and the chapters in it too.
  if (!index_in_utf8(*index)) {
    console.print_line({line::index_not_utf8(url)});
    return std::nullopt;
  }
  console.print_line({line::parsed(index->txtTitle, index->linkReg.size())});
  console.print_line({line::press_to_start()});
  console.wait_any_key();
  return ContentsPage{std::move(*index), std::move(page.url)};
}

// Downloads every chapter, the links read against the address toc_url the
// contents page came from, reports the time taken since time_start and waits
// for the final key. Returns the exit status.
int run_download(RunContext& ctx, const BookIndex& index, std::string_view toc_url,
                 double time_start) {
  // The book file is closed, and its hold let go, before the last key: a
  // reader who starts the same book while this one waits is not turned away.
  const int status = BookDownload(ctx, index, toc_url).run(time_start);
  return finish(ctx.console, status);
}

}  // namespace

int run(RunContext& ctx) {
  const double time_start = ctx.clock.now_seconds();
  Console& console = ctx.console;
  console.set_console_title(msg::APP_TITLE);
  if (ctx.in_temporary_folder) console.print_line({msg::STARTED_IN_TEMPORARY_FOLDER});
  console.print_line({line::banner(SITE_ROOT)});

  std::optional<std::string> url = console.read_line(msg::LINK_PROMPT);
  while (url && !is_toc_link(*url)) {
    console.print_line({msg::LINK_INVALID});
    url = console.read_line(msg::LINK_PROMPT);
  }
  if (!url) {
    console.print_line({line::input_ended()});
    return 1;
  }
  console.print_line({msg::PARSING});

  std::optional<ContentsPage> contents = run_index_phase(ctx, *url);
  if (!contents) return finish(console, 1);
  // A book without a title is saved under the address typed, its code: ".txt"
  // alone would be a hidden file.
  if (contents->index.txtTitle.empty()) contents->index.txtTitle = toc_code(*url);
  return run_download(ctx, contents->index, contents->address, time_start);
}

}  // namespace quenlow

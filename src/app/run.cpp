#include "app/run.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/number_form.h"
#include "book/book_ending.h"
#include "book/book_file.h"
#include "console/concat.h"
#include "console/messages.h"
#include "net/url.h"
#include "site/chapter_text.h"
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
// against that page as a browser resolves it. A path from the site's root keeps
// the address it always had.
ChapterAddress chapter_address_from(std::string_view toc_url, const std::string& link) {
  if (link.starts_with('/') && !link.starts_with("//")) return {chapter_address(link), true};
  const std::string href = concat({link, ".html"});
  const std::optional<std::string> resolved = resolve_url(toc_url, href);
  if (!resolved) return {href, false};
  return {*resolved, same_site(*resolved, toc_url)};
}

// The chapter's text, or none when the page keeps coming without its content
// block, the site stays busy, or the page is too large to read. A link that
// leads to another host or scheme is never fetched.
std::optional<std::string> fetch_chapter_text(RunContext& ctx, const ChapterEntry& entry,
                                              const ChapterAddress& chapter) {
  if (!chapter.on_site) {
    ctx.console.print_line({msg::CHAPTER_NOT_ON_SITE, entry.title});
    return std::nullopt;
  }
  const std::string& address = chapter.address;
  for (int attempt = 1;; ++attempt) {
    const FetchedPage page = ctx.fetcher.get_page(address);
    if (page.too_large) {
      ctx.console.print_line({msg::CHAPTER_TOO_LARGE, entry.title});
      return std::nullopt;
    }
    std::optional<std::string> text = extract_chapter_text(page.text);
    if (text) return text;
    // The last attempt promises no other; the list at the end names the chapter.
    if (attempt == PAGE_READ_ATTEMPTS) {
      if (page.site_busy()) ctx.console.print_line({msg::CHAPTER_BUSY_GAVE_UP, entry.title});
      return std::nullopt;
    }
    ctx.console.print_line(
        {page.site_busy() ? msg::CHAPTER_BUSY : msg::CHAPTER_UNREADABLE, entry.title});
    ctx.pause.pause_ms(RETRY_PAUSE_MS);
  }
}

}  // namespace

int run(RunContext& ctx) {
  const double time_start = ctx.clock.now_seconds();
  Console& console = ctx.console;
  console.set_console_title(msg::APP_TITLE);
  if (ctx.in_temporary_folder) console.print_line({msg::STARTED_IN_TEMPORARY_FOLDER});
  console.print_line({concat({msg::BANNER_BEFORE_ROOT, SITE_ROOT, msg::BANNER_AFTER_ROOT})});

  std::optional<std::string> url = console.read_line(msg::LINK_PROMPT);
  while (url && !is_toc_link(*url)) {
    console.print_line({msg::LINK_INVALID});
    url = console.read_line(msg::LINK_PROMPT);
  }
  if (!url) {
    console.print_line({concat({"\n", msg::INPUT_ENDED})});
    return 1;
  }
  console.print_line({msg::PARSING});

  std::optional<BookIndex> index = run_index_phase(ctx, *url);
  if (!index) return finish(console, 1);
  // A book without a title is saved under its address code: ".txt" alone
  // would be a hidden file.
  if (index->txtTitle.empty()) index->txtTitle = toc_code(*url);
  return run_download(ctx, *index, *url, time_start);
}

std::optional<BookIndex> run_index_phase(RunContext& ctx, const std::string& url) {
  Console& console = ctx.console;
  std::optional<BookIndex> index;
  for (int attempt = 1;; ++attempt) {
    const FetchedPage page = ctx.fetcher.get_page(url);
    // No table of contents is that large: trying again would only fetch it again.
    if (page.too_large) {
      console.print_line({msg::INDEX_TOO_LARGE, url});
      return std::nullopt;
    }
    index = parse_index(page.text);
    if (index) break;
    // Only a page that came and holds no book blames the link.
    const bool last = attempt == PAGE_READ_ATTEMPTS;
    if (page.site_busy()) {
      if (last) {
        console.print_line({msg::INDEX_BUSY_GAVE_UP, url});
        return std::nullopt;
      }
      console.print_line({msg::INDEX_BUSY});
    } else if (page.status >= 500) {
      // A server error says nothing about the link.
      const std::string code = std::to_string(page.status);
      if (last) {
        console.print_line(
            {concat({msg::INDEX_SERVER_ERROR, code, msg::INDEX_SERVER_ERROR_GAVE_UP}), url});
        return std::nullopt;
      }
      console.print_line({concat({msg::INDEX_SERVER_ERROR, code, msg::INDEX_SERVER_ERROR_AGAIN})});
    } else {
      if (last) {
        console.print_line({msg::INDEX_UNREADABLE_LAST});
        console.print_line({msg::INDEX_GAVE_UP, url});
        return std::nullopt;
      }
      console.print_line({msg::INDEX_UNREADABLE});
    }
    ctx.pause.pause_ms(RETRY_PAUSE_MS);
  }
  console.print_line({concat({"\n", msg::PARSED, index->txtTitle}), msg::CHAPTER_COUNT,
                      std::to_string(index->linkReg.size())});
  console.print_line({concat({"\n", msg::PRESS_TO_START})});
  console.wait_any_key();
  return index;
}

namespace {

// Downloads every chapter into the book file and says how it ended; the exit
// status. Every claim about a file is checked just before it is made: the
// folder may have gone during the run.
int download_book(RunContext& ctx, const BookIndex& index, std::string_view toc_url,
                  double time_start) {
  Console& console = ctx.console;
  BookFile txt;
  // Every failure of the partial file says which file failed and what is left.
  auto old_book_kept = [&](std::string_view head = msg::OLD_BOOK_KEPT) {
    if (txt.book_present()) {
      console.print_line({head, concat({txt.name(), " ", msg::OLD_BOOK_KEPT_END})});
    }
  };
  auto chapters_kept = [&] {
    if (txt.kept_size() > 0 && txt.part_present()) {
      console.print_line({msg::CHAPTERS_KEPT_IN, txt.part_name()});
    }
  };
  if (std::optional<OpenFailure> failure = txt.open(index.txtTitle, ctx.out_dir)) {
    switch (failure->kind) {
      case OpenFailure::book_refused:
        console.print_line({msg::FILE_NOT_CREATED, concat({txt.name(), "：", failure->reason})});
        break;
      case OpenFailure::part_busy:
        console.print_line({msg::BOOK_BUSY, concat({txt.name(), msg::BOOK_BUSY_END})});
        break;
      case OpenFailure::part_folder:
      case OpenFailure::part_failed:
        console.print_line(
            {msg::FILE_NOT_CREATED, concat({txt.part_name(), "：", failure->reason})});
        old_book_kept();
        break;
    }
    return 1;
  }
  auto write_failed = [&](const std::string& reason) {
    console.print_line({msg::FILE_NOT_WRITTEN, concat({txt.part_name(), "：", reason})});
    old_book_kept();
    chapters_kept();
    return 1;
  };

  const std::size_t n = index.linkReg.size();
  const std::string count = std::to_string(n);
  std::vector<std::string> without_text;
  for (std::size_t i = 1; i <= n; ++i) {
    const ChapterEntry& entry = index.linkReg[i - 1];
    const ChapterAddress chapter = chapter_address_from(toc_url, entry.link);
    const std::string& address = chapter.address;
    console.print_line({concat({std::to_string(i), "/", count, " ", entry.title, " ", address})});
    if (auto reason = txt.write(concat({entry.title, "\n"}))) return write_failed(*reason);

    std::optional<std::string> txtData = fetch_chapter_text(ctx, entry, chapter);
    if (txtData) {
      // Written as it is, with no joined copy of a text that may be large.
      if (auto reason = txt.write(*txtData)) return write_failed(*reason);
      if (auto reason = txt.write("\n\n")) return write_failed(*reason);
    } else {
      without_text.push_back(concat({entry.title, " ", address}));
    }
    // Each finished chapter reaches the disk, so an interrupted run keeps it.
    if (auto reason = txt.flush()) return write_failed(*reason);
    if (txtData) console.print_line({*txtData});

    const double percent = static_cast<double>(i) / static_cast<double>(n) * 100;
    console.set_console_title(concat({"[", format_hundredths(percent), "%]", msg::APP_TITLE}));
  }
  if (auto reason = txt.close()) return write_failed(*reason);
  // Until here the old book, if any, is untouched.
  const BookEnding ending =
      book_ending(without_text.empty() && n > 0, txt.book_present(), txt.kept_size());
  const bool keep_old = ending != BookEnding::replace;
  if (ending == BookEnding::keep_old_empty) {
    txt.discard();
  } else if (ending == BookEnding::replace) {
    if (auto reason = txt.replace_book()) {
      console.print_line({msg::FILE_NOT_REPLACED, txt.part_name(), msg::FILE_NOT_REPLACED_BY,
                          concat({txt.name(), "：", *reason})});
      old_book_kept();
      chapters_kept();
      return 1;
    }
  }

  const double time_end = ctx.clock.now_seconds();
  // A clock that went back (the monotonic one cannot) shows no time, never a negative one.
  const double taken = std::max(0.0, time_end - time_start);
  console.print_line({concat({"\n\n", msg::DONE}), format_hundredths(taken), msg::SECONDS});
  if (!without_text.empty()) {
    console.print_line({msg::CHAPTERS_WITHOUT_TEXT});
    for (const std::string& chapter : without_text) console.print_line({chapter});
  }
  if (keep_old) {
    old_book_kept(n == 0 ? msg::NO_CHAPTERS_OLD_BOOK_KEPT : msg::INCOMPLETE_OLD_BOOK_KEPT);
    chapters_kept();
    return 1;
  }
  return without_text.empty() ? 0 : 1;
}

}  // namespace

int run_download(RunContext& ctx, const BookIndex& index, std::string_view toc_url,
                 double time_start) {
  // The book file is closed, and its hold let go, before the last key: a
  // reader who starts the same book while this one waits is not turned away.
  const int status = download_book(ctx, index, toc_url, time_start);
  return finish(ctx.console, status);
}

}  // namespace quenlow

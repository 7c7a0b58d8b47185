#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/clock.h"
#include "console/console.h"
#include "net/page_fetcher.h"
#include "site/index_parser.h"

namespace quenlow {

// What the run talks to; tests hand in fakes.
struct RunContext {
  Console& console;
  PageFetcher& fetcher;
  Clock& clock;
  std::filesystem::path out_dir = ".";
  // The current folder is the user's temporary folder or inside it: warned
  // about before the banner, since the book is saved there.
  bool in_temporary_folder = false;
};

// The whole run, from the banner to the final key. Returns the exit status.
int run(RunContext& ctx);

// A table of contents as read, and the address its page finally came from,
// after the site's redirects: the page's links are read against that one.
struct ContentsPage {
  BookIndex index;
  std::string address;
};

// Fetches and reads the table of contents, shows what was found and waits for
// the go-ahead. No value when the page could not be read.
std::optional<ContentsPage> run_index_phase(RunContext& ctx, const std::string& url);

// Downloads every chapter into the book file, the links read against the
// address toc_url the contents page came from, reports the time taken since
// time_start and waits for the final key. Returns the exit status.
int run_download(RunContext& ctx, const BookIndex& index, std::string_view toc_url,
                 double time_start);

}  // namespace quenlow

#pragma once

#include <filesystem>

#include "app/clock.h"
#include "console/console.h"
#include "net/page_fetcher.h"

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

}  // namespace quenlow

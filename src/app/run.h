#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/clock.h"
#include "console/console.h"
#include "net/page_fetcher.h"
#include "net/pause.h"
#include "site/index_parser.h"

namespace quenlow {

// What the run talks to; tests hand in fakes.
struct RunContext {
  Console& console;
  PageFetcher& fetcher;
  Clock& clock;
  Pause& pause;
  std::filesystem::path out_dir = ".";
};

// The whole run, from the banner to the final key. Returns the exit status.
int run(RunContext& ctx);

}  // namespace quenlow

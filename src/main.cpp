/*
 * Answers a command line that needs no run and exits with 0; otherwise builds the clock, session
 * and fetcher on its own stack and lends them to the run, whose result becomes the exit code.
 */
#include "app/command_line.h"
#include "app/run.h"
#include "app/start_folder.h"
#include "console/standard_streams.h"
#include "net/ca_bundle.h"
#include "net/http_session.h"

int main(int argc, char** argv) {
  // Before any file or socket is opened, so none can take a standard stream's place.
  quenlow::open_missing_standard_streams();
  auto console = quenlow::make_system_console();
  // Answered here, before any HTTP session is made.
  if (auto answer = quenlow::command_line_answer({argv, static_cast<size_t>(argc)})) {
    console->print_line({*answer});
    return 0;
  }
  quenlow::MonotonicClock clock;
  auto session = quenlow::make_http_session(quenlow::ca_bundle_pem());
  quenlow::SleepPause pause;
  quenlow::SystemWallClock wall_clock;
  quenlow::RetryingFetcher fetcher(*session, pause, wall_clock);
  quenlow::RunContext ctx{*console, fetcher, clock};
  ctx.in_temporary_folder = quenlow::started_in_temporary_folder();
  return quenlow::run(ctx);
}

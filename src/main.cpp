#include "app/run.h"
#include "app/start_folder.h"
#include "console/standard_streams.h"
#include "net/ca_bundle.h"
#include "net/http_session.h"

int main() {
  // Before any file or socket is opened, so none can take a standard stream's place.
  quenlow::open_missing_standard_streams();
  quenlow::MonotonicClock clock;
  auto console = quenlow::make_system_console();
  auto session = quenlow::make_http_session(quenlow::ca_bundle_pem());
  quenlow::SleepPause pause;
  quenlow::SystemWallClock wall_clock;
  quenlow::RetryingFetcher fetcher(*session, *console, pause, wall_clock);
  quenlow::RunContext ctx{*console, fetcher, clock, pause};
  ctx.in_temporary_folder = quenlow::started_in_temporary_folder();
  return quenlow::run(ctx);
}

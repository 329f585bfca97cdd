#pragma once

namespace platform {

// SIGTERM (what cron's `timeout` sends at a run's time limit) and SIGINT
// (Ctrl-C at a terminal) ask a run to stop as an Abort does, so its log,
// its task status and its temporaries are seen to; the run polls for it.
void CatchTermination();
bool TerminationRequested();

}  // namespace platform

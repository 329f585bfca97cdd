#pragma once

namespace engine {

// How a backup run ended. Its final status text, the exit status of the
// programs that run it without a window, and whether the end is told as a
// failure all follow from it.
enum class RunOutcome {
    NotEnded,
    Completed,
    CompletedWithWarnings,
    CompletedWithErrors,
    Aborted,
    Failed,
    ArchiveFailed,
    VerifyAborted,
    VerifyFailed,
};

const char* FinalStatusText(RunOutcome outcome);
// Clean: no failure, abort, file error or warning.
bool IsClean(RunOutcome outcome);
// Shown in red: the backup may be missing files or may not be usable.
bool IsFailure(RunOutcome outcome);
// 0 for a clean run, 1 for any other end.
int ExitStatus(RunOutcome outcome);

}  // namespace engine

/*
 * Maps each run outcome to its final status text, to whether it counts as a failure, and to the
 * process exit status. Only Completed is clean, so only Completed exits with 0.
 */
#include "engine/RunOutcome.h"

namespace engine {

const char* FinalStatusText(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed: return "Backup Completed Successfully.";
        case RunOutcome::CompletedWithWarnings: return "Backup COMPLETED, Some FILE WARNINGS Occurred !!!";
        case RunOutcome::CompletedWithErrors: return "Backup COMPLETED, Some FILE ERRORS Occurred !!!";
        case RunOutcome::Aborted: return "Backup ABORTED !!!";
        case RunOutcome::Failed: return "Backup FAILED !!!";
        case RunOutcome::ArchiveFailed: return "Backup COMPLETED, Archive file versions FAILED !";
        case RunOutcome::VerifyAborted: return "Backup COMPLETED, Verify operation ABORTED !";
        case RunOutcome::VerifyFailed:
            return "Backup UNSUCCESSFUL, File verification FAILED, the backup data may be CORRUPT !!";
        // NotEnded, and any value outside the enumeration, fall through to the unknown-status
        // text.
        case RunOutcome::NotEnded: break;
    }
    return "ERROR: Backup Status Unknown";
}

bool IsClean(RunOutcome outcome) { return outcome == RunOutcome::Completed; }

bool IsFailure(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed:
        case RunOutcome::CompletedWithWarnings:
        case RunOutcome::ArchiveFailed:
        // These four outcomes are the only ones not told as failures. Every other outcome,
        // CompletedWithErrors and NotEnded included, counts as one.
        case RunOutcome::VerifyAborted: return false;
        default: return true;
    }
}

int ExitStatus(RunOutcome outcome) { return IsClean(outcome) ? 0 : 1; }

}  // namespace engine

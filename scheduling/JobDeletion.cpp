/*
 * Deletes a job through jobmodel and then removes the schedule of the task that jobmodel reports
 * as deleted with it, and words the message that lists what went.
 */
#include "scheduling/JobDeletion.h"

#include "jobmodel/DeleteJob.h"
#include "jobmodel/AppDoc.h"
#include "scheduling/SchedulerTask.h"

namespace scheduling {

bool DeleteJobAndSchedule(const std::string& jobPath, const std::string& openJobPath, std::string& error,
                          jobmodel::DeletedJobFiles* removed) {
    error.clear();
    jobmodel::DeletedJobFiles files;
    if (!jobmodel::DeleteJobFiles(jobPath, openJobPath, &files)) return false;
    // A failure to remove the schedule only sets `error`, because the job file has already gone
    // and the call still returns true.
    if (!files.taskName.empty()) RemoveTaskSchedule(files.taskName, error);
    if (removed) *removed = files;
    return true;
}

std::string DeletionReport(const std::string& jobPath, const jobmodel::DeletedJobFiles& removed) {
    std::string text = "The job \"" + jobmodel::JobTitle(jobPath) + "\" was moved to the Trash";
    // Example: the task and the index file both gone give "The job "X" was moved to the Trash,
    // with its schedule and its index file."
    if (!removed.taskName.empty() && removed.indexFile) text += ", with its schedule and its index file";
    else if (!removed.taskName.empty()) text += ", with its schedule";
    else if (removed.indexFile) text += ", with its index file";
    return text + ".";
}

}  // namespace scheduling

#pragma once

#include "jobmodel/DeleteJob.h"

#include <string>

namespace scheduling {

// "Delete Job" as one operation: the job file, its task file and its index
// file go to the Trash, and its task's crontab lines and logon entry go,
// so that nothing runs a job that is gone. Returns true when the job file
// went; `error` tells what of the schedule could not be removed, `removed`
// what else went.
bool DeleteJobAndSchedule(const std::string& jobPath, const std::string& openJobPath, std::string& error,
                          jobmodel::DeletedJobFiles* removed = nullptr);

// What the editor tells after a deletion: "The job "Daily Docs" was moved
// to the Trash, with its schedule and its index file."
std::string DeletionReport(const std::string& jobPath, const jobmodel::DeletedJobFiles& removed);

}  // namespace scheduling

#include "scheduling/JobDeletion.h"

#include "jobmodel/DeleteJob.h"
#include "scheduling/SchedulerTask.h"

namespace scheduling {

bool DeleteJobAndSchedule(const std::string& jobPath, const std::string& openJobPath, std::string& error) {
    error.clear();
    std::string taskName;
    if (!jobmodel::DeleteJobFiles(jobPath, openJobPath, &taskName)) return false;
    if (!taskName.empty()) RemoveTaskSchedule(taskName, error);
    return true;
}

}  // namespace scheduling

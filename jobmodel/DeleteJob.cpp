#include "jobmodel/DeleteJob.h"

#include "jobmodel/AppDoc.h"
#include "jobmodel/BackupIndexFile.h"
#include "jobmodel/SettingsRegistry.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"

#include <unistd.h>

namespace jobmodel {

bool DeleteJobFiles(const std::string& jobPath, const std::string& openJobPath, DeletedJobFiles* removed) {
    if (jobPath.empty()) return false;
    if (!openJobPath.empty() && platform::SamePath(jobPath, openJobPath)) {
        platform::Messages().Show("You cannot delete this job while it is open!\nPlease close it then try again.",
                                  "Vellora", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    CAppDoc job(DocHost::Editor);
    const bool loaded = job.OnOpenDocument(jobPath);
    const bool deleted = platform::DeleteToRecycleBin(jobPath);
    // An unreadable job names no task or index; its file still goes, to the Trash.
    if (!loaded || !deleted) return deleted;
    DeletedJobFiles files;
    files.taskName = job.m_ScheduleSettings.m_strTaskName;
    if (!files.taskName.empty()) {
        const std::string task = GetTasksFolder() + "/" + files.taskName;
        files.taskFile = platform::PathExists(task) && platform::DeleteToRecycleBin(task);
    }
    const CBackupIndexFile index(jobPath, job.m_BackupSettings.m_strBackupFile);
    files.indexFile = platform::PathExists(index.GetPath()) && index.Delete();
    // The verification's records beside the index are the backup's
    // bookkeeping, of no use without the job.
    for (const std::string& record : {index.DamagedListPath(), index.VerifyRoundPath()})
        if (!record.empty()) ::unlink(record.c_str());
    if (removed) *removed = files;
    return true;
}

}  // namespace jobmodel

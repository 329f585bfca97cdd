/*
 * Turns a task status code into the text, colour and weight the Scheduler tab shows. It also
 * carries a job document's requests for its task to a CSchedulerTask, reporting each failure in a
 * message box.
 */
#include "scheduling/TaskScheduleHooks.h"

#include "platform/FileSystem.h"
#include "platform/MessageService.h"

namespace scheduling {

StatusLook DescribeStatus(std::optional<uint32_t> status) {
    // Colour numbers as StatusLook lists them; green is not used here.
    constexpr int kText = 0, kRed = 1, kBlue = 3;
    if (!status) return {"Error retrieving status!", kRed, true};
    switch (*status) {
        case kStatusReady: return {"Ready", kText, false};
        case kStatusRunning: return {"Running !", kBlue, false};
        case kStatusDisabled: return {"Disabled !", kRed, true};
        case kStatusHasNotRun: return {"Has not run !", kBlue, false};
        case kStatusNoMoreRuns: return {"No more runs scheduled !", kRed, false};
        case kStatusNotScheduled: return {"Task not scheduled !", kBlue, false};
        case kStatusTerminated: return {"User terminated last run  !", kBlue, true};
        case kStatusNoValidTriggers: return {"No triggers set !", kBlue, false};
        case 0x00041308: return {"Triggers have no run times !", kRed, false};
        default:
            // Codes in this range get a generic error text, and any other unknown code shows as
            // not scheduled.
            if (*status >= 0x80041309 && *status <= 0x80041313) return {"Error getting Status!", kRed, true};
            return {"Task not scheduled!", kRed, true};
    }
}

bool CTaskScheduleHooks::Open(const std::string& jobPath, const std::string& taskName) {
    std::string path = jobPath;
    // The loop repeats until the job's file exists on disk. Each pass asks to save, saves through
    // m_saveJob and re-reads the path from m_jobPath when that is set. Declining, a missing saver
    // or a failed save ends it with false.
    while (!platform::PathExists(path)) {
        if (!m_saveJob ||
            platform::Messages().Show("This Job must be saved before a schedule\ncan be created for it!\n\nDo you wish "
                                      "to save it now?",
                                      "Vellora", platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES ||
            !m_saveJob())
            return false;
        if (m_jobPath) path = m_jobPath();
    }
    // create is true, so a missing task is made. What opening repaired is shown as a warning, yet
    // still counts as success.
    if (m_task.OpenTask(taskName, path, true)) {
        if (!m_task.Notice().empty()) platform::Tell(m_task.Notice(), platform::MB_ICONEXCLAMATION);
        return true;
    }
    platform::Tell("Unable to open/create Scheduler Task: " + taskName + " !!!\n\n" + m_task.LastError(),
                   platform::MB_ICONSTOP);
    return false;
}

// The result is dropped; Open has already shown any message.
void CTaskScheduleHooks::OpenTask(const std::string& jobPath, const std::string& taskName) { Open(jobPath, taskName); }

void CTaskScheduleHooks::StoreTask(const std::string& comment) {
    // With no open task nothing is stored and nothing is shown.
    if (m_task.HasOpenTask() && !m_task.SaveWithJob(comment)) platform::Tell(m_task.LastError(), platform::MB_ICONSTOP);
}

void CTaskScheduleHooks::DeleteTask() {
    if (!m_task.DeleteTask()) platform::Tell(m_task.LastError(), platform::MB_ICONSTOP);
}

void CTaskScheduleHooks::ResetTask() { m_task.Reset(); }

}  // namespace scheduling

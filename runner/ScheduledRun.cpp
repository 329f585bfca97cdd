/*
 * Ties a run to the scheduler task that started it, named by environment variables. The
 * constructor resolves the task's file and trigger index. Due decides from the task file whether
 * this firing should back up, and Started and Finished write the run's pid, times and result back
 * into that file through Update. FirstNoticeOfMissingJob and JobFound keep in the settings which
 * task has already been told that its job is missing. Without a task name, Update does nothing and
 * Due returns true.
 */
#include "runner/ScheduledRun.h"

#include "scheduling/SchedulerTask.h"

#include <cstdlib>
#include <unistd.h>

namespace runner {

namespace {

// Where the runner remembers the jobs of tasks it has reported missing.
constexpr const char* kMissingJobsSection = "Missing Scheduled Jobs";

}  // namespace

ScheduledRun::ScheduledRun() {
    const char* task = std::getenv("VELLORA_TASK");
    // Without the task variable the run was started by hand, and m_path stays empty.
    if (!task || !*task) return;
    m_name = task;
    m_path = scheduling::CSchedulerTask::GetTasksFolder() + "/" + m_name;
    const char* trigger = std::getenv("VELLORA_TRIGGER");
    if (trigger && *trigger) m_trigger = std::atoi(trigger);
}

bool ScheduledRun::Due() {
    if (m_path.empty()) return true;
    scheduling::Task task;
    std::string why;
    // An unreadable task still backs up, leaving m_problem to be passed into the log and shown on
    // the desktop.
    if (!scheduling::LoadTask(m_path, task, nullptr, &why)) {
        m_problem = "The scheduled task " + m_path + " could not be read (" + why +
                    "): the backup ran as its crontab line says. Save the job's schedule again to repair the task.";
        return true;
    }
    if (m_trigger < 0) return true;
    // A task that was switched off or lost this trigger runs nothing.
    if (!task.Enabled() || m_trigger >= static_cast<int>(task.triggers.size())) return false;
    const scheduling::Trigger& t = task.triggers[static_cast<size_t>(m_trigger)];
    // Untimed triggers always run; timed ones run only when they fire on today's local date.
    return !t.Timed() || scheduling::FiresOnDay(t, scheduling::LocalDate(std::time(nullptr)));
}

bool ScheduledRun::FirstNoticeOfMissingJob(const jobmodel::CSettingsRegistry& settings,
                                           const std::string& jobPath) const {
    // Returns true only the first time a task is found missing this job path; a different path is
    // told again.
    if (settings.GetString(kMissingJobsSection, m_name) == jobPath) return false;
    settings.SetString(kMissingJobsSection, m_name, jobPath);
    return true;
}

void ScheduledRun::JobFound(const jobmodel::CSettingsRegistry& settings) const {
    // Clearing the entry lets a later disappearance be told once more.
    if (Scheduled() && !settings.GetString(kMissingJobsSection, m_name).empty())
        settings.SetString(kMissingJobsSection, m_name, "");
}

template <class Change>
void ScheduledRun::Update(Change change) {
    if (m_path.empty()) return;
    scheduling::Task task;
    if (!scheduling::LoadTask(m_path, task)) return;
    change(task);
    scheduling::StoreTask(m_path, task);
}

void ScheduledRun::Started() {
    m_started = std::time(nullptr);
    // The start is the last run's time from now on, should the run be killed.
    Update([&](scheduling::Task& task) {
        task.runningPid = static_cast<int>(::getpid());
        task.lastRun = m_started;
        task.lastResultText.clear();
    });
}

void ScheduledRun::Finished(int exitCode, const RunEnd& end) {
    Update([&](scheduling::Task& task) {
        task.runningPid = 0;
        task.lastRun = m_started;
        task.lastResult = exitCode;
        task.lastResultText = end.Status();
        // lastGoodRun only moves on a clean end.
        if (end.Clean()) task.lastGoodRun = m_started;
        // The tick runs it again once the disk is back.
        task.awaitingDisk = end.destinationMissing;
    });
}

}  // namespace runner

#pragma once

#include "jobmodel/SettingsRegistry.h"
#include "scheduling/TaskFile.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scheduling {

// Cron's own line may start a run a little late; a due time is missed only
// when this long has passed without its run.
inline constexpr time_t kMissedGraceSeconds = 300;

// A due time of one of the task's time triggers that passed without a run:
// after its last run and after its triggers were set, and at least the
// grace before `now`. None for a task that is off or never had a start.
// Times are the process's local times.
std::optional<time_t> MissedDueTime(const Task& task, time_t now, time_t grace = kMissedGraceSeconds);

// Whole days since the task's last clean run (or since its triggers were
// set, when it never had one).
std::optional<int> DaysWithoutGoodRun(const Task& task, time_t now);

// The notification text of a reminder: "Daily Docs: last good backup 9 days ago".
std::string ReminderText(const std::string& jobTitle, const Task& task, int days);

// What catching up did, for the caller to tell.
struct CatchUpReport {
    std::vector<std::string> started;   // task names whose run was made
    std::vector<std::string> reminded;  // reminder texts sent
    std::vector<std::string> problems;  // tasks that could not be looked at or run, with the reason
};

// The tick of the user's scheduled tasks: runs, once each and one after
// the other, every enabled task whose due time was missed (unless it
// does not run missed runs) or whose removable destination is back after
// a run that found no disk; then reminds of jobs without a clean run for
// the settings' number of days, once a day. `runTask` starts a task's run
// and waits for it; `notify` shows a reminder.
struct CatchUp {
    std::function<int(const std::string& name, const Task& task, std::string& error)> runTask;
    std::function<void(const std::string& title, const std::string& text)> notify;
    std::function<time_t()> now = [] { return std::time(nullptr); };
    CatchUpReport Run(const std::string& tasksFolder, const jobmodel::CSettingsRegistry& settings) const;
};

// Starts a task's run as its crontab line does (the runner with the job,
// told the task, within the run-time limit) and waits for it: the runner's
// exit status, or -1 with `error` set when it could not be started.
int RunTaskNow(const std::string& name, const Task& task, std::string& error);

}  // namespace scheduling

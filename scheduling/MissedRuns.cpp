/*
 * Decides which scheduled tasks missed a due time, runs them one after another through a
 * caller-supplied callback while holding a lock in the tasks folder, and then sends at most one
 * reminder per task per day for jobs without a recent clean run. RunTaskNow starts the runner much
 * as a cron line does and waits for it.
 */
#include "scheduling/MissedRuns.h"

#include "jobmodel/AppDoc.h"
#include "platform/FileSystem.h"
#include "platform/TimeZone.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Copied into the child's environment by RunTaskNow.
extern char** environ;

namespace scheduling {

namespace {

// Holds, per task name, the date of the last reminder sent, so that reminders go out once a day.
constexpr const char* kReminderSection = "Reminders";
constexpr time_t kDay = 86400;

// The backup file of the job a task runs; "" when the job cannot be read.
std::string BackupFileOf(const Task& task) {
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    // task.parameters holds the job path. An unreadable job gives "", and DestinationReachable
    // then reports false.
    if (!platform::PathExists(task.parameters) || !doc.OnOpenDocument(task.parameters)) return "";
    return doc.m_BackupSettings.m_strBackupFile;
}

bool DestinationReachable(const Task& task) {
    const std::string backup = BackupFileOf(task);
    platform::VolumeInfo info;
    return !backup.empty() && platform::GetVolumeInfo(backup, info) == 0;
}

}  // namespace

std::optional<time_t> MissedDueTime(const Task& task, time_t now, time_t grace) {
    // Counts from whichever is later, the last run or the time the triggers were set. 0 means
    // neither is known.
    const time_t from = std::max(task.lastRun, task.since);
    if (!task.Enabled() || from == 0) return std::nullopt;
    std::optional<time_t> first;
    for (const Trigger& t : task.triggers) {
        const auto due = NextRun(t, from);
        // Keeps the earliest next due time over the triggers that is at least `grace` before now.
        // Example: from 08:00, a daily 09:00 trigger and now 09:10 with 300 s grace give 09:00 <=
        // 09:05, so 09:00 counts as missed.
        if (due && *due <= now - grace && (!first || *due < *first)) first = due;
    }
    return first;
}

std::optional<int> DaysWithoutGoodRun(const Task& task, time_t now) {
    const time_t since = task.lastGoodRun ? task.lastGoodRun : task.since;
    // A start in the future gives no value rather than a negative count.
    if (since == 0 || now < since) return std::nullopt;
    // Integer division drops the fraction: 9.9 days gives 9.
    return static_cast<int>((now - since) / kDay);
}

std::string ReminderText(const std::string& jobTitle, const Task& task, int days) {
    const std::string count = std::to_string(days) + (days == 1 ? " day" : " days");
    return task.lastGoodRun ? jobTitle + ": last good backup " + count + " ago"
                            : jobTitle + ": no good backup in " + count;
}

CatchUpReport CatchUp::Run(const std::string& tasksFolder, const jobmodel::CSettingsRegistry& settings) const {
    CatchUpReport report;
    // One tick at a time: a tick that finds another still running leaves
    // the tasks to it.
    const std::string lockPath = tasksFolder + "/.run-missed.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        report.problems.push_back(lockPath + ": " + platform::GetSystemErrorText(errno));
        return report;
    }
    // LOCK_NB fails at once when another tick holds the lock, and the report comes back empty.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return report;
    }
    const int remindAfter = settings.GetRemindAfterDays();
    for (const std::string& name : TaskNamesIn(tasksFolder)) {
        Task task;
        std::string why;
        if (!LoadTask(tasksFolder + "/" + name, task, nullptr, &why)) {
            report.problems.push_back(name + ": " + why);
            continue;
        }
        // A task whose run is in progress is skipped, so it is not started a second time.
        if (!task.Enabled() || TaskStatusAt(task, now()) == kStatusRunning) continue;
        // A task in the user's own zone has its times kept here, not by
        // cron: it is due at its time, not missed.
        const platform::ScopedTimeZone zone(task.zone);
        // A zoned task uses no grace and is run at its due time whether or not it runs missed
        // runs.
        const bool due = !task.zone.empty() && MissedDueTime(task, now(), 0);
        const bool missed = due || (task.RunsMissed() && MissedDueTime(task, now()));
        const bool diskBack = task.awaitingDisk && DestinationReachable(task);
        if (missed || diskBack) {
            std::string error;
            if (runTask(name, task, error) < 0) report.problems.push_back(name + ": " + error);
            else report.started.push_back(name);
            // Reloads the task so that the reminder check sees the marks the run left. When the
            // reload fails, the reminder is skipped.
            if (!LoadTask(tasksFolder + "/" + name, task)) continue;
        }
        const auto days = DaysWithoutGoodRun(task, now());
        // A setting of 0 or less turns reminders off.
        if (remindAfter <= 0 || !days || *days < remindAfter) continue;
        const std::string today = DateText(LocalDate(now()));
        if (settings.GetString(kReminderSection, name) == today) continue;
        const std::string text = ReminderText(jobmodel::JobTitle(task.parameters), task, *days);
        notify("Vellora backup reminder", text);
        settings.SetString(kReminderSection, name, today);
        report.reminded.push_back(text);
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return report;
}

int RunTaskNow(const std::string& name, const Task& task, std::string& error) {
    // The same limit as the cron line: under one second becomes 1.
    const std::string seconds = std::to_string(std::max<uint32_t>(1, task.maxRunTimeMs / 1000));
    std::vector<std::string> args = {"timeout", seconds, task.application, task.parameters};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets this task's VELLORA_TASK and no VELLORA_TRIGGER. Inherited values of both are
    // filtered out below.
    std::vector<std::string> environment = {"VELLORA_TASK=" + name};
    // The run's log and times in the user's zone, as the user set the task.
    if (!task.zone.empty()) environment.push_back("TZ=" + task.zone);
    // TZ is replaced only when the task names a zone; otherwise the inherited one passes through.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELLORA_TASK=", 13) != 0 && std::strncmp(*e, "VELLORA_TRIGGER=", 16) != 0 &&
            (task.zone.empty() || std::strncmp(*e, "TZ=", 3) != 0))
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The glibc extension changes the child's directory before exec.
    if (!task.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, task.workingFolder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "the runner could not be started: " + platform::GetSystemErrorText(spawned);
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A runner killed by a signal reports 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace scheduling

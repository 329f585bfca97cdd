#pragma once

#include "scheduling/Trigger.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace scheduling {

// The Task Scheduler's status codes, which the Scheduler tab shows.
enum TaskStatus : uint32_t {
    kStatusReady = 0x00041300,
    kStatusRunning = 0x00041301,
    kStatusDisabled = 0x00041302,
    kStatusHasNotRun = 0x00041303,
    kStatusNoMoreRuns = 0x00041304,
    kStatusNotScheduled = 0x00041305,
    kStatusTerminated = 0x00041306,
    kStatusNoValidTriggers = 0x00041307,
};

inline constexpr uint32_t kTaskFlagDisabled = 4;
inline constexpr uint32_t kTaskFlagRunOnlyIfLoggedOn = 0x2000;
// Ours: runs missed while the computer was off are not made up for.
inline constexpr uint32_t kTaskFlagSkipMissedRuns = 0x00010000;
inline constexpr uint32_t kDefaultMaxRunTime = 259200000;  // 72 hours, in ms
inline constexpr int kResultTerminated = -1;                // the last run was killed

// One task: what it starts, when, and how its runs went. Stored as a small
// text file "<name>.job" in the tasks folder.
struct Task {
    std::string application;
    std::string parameters;
    std::string workingFolder;
    std::string comment;
    uint32_t flags = 0;
    uint32_t maxRunTimeMs = kDefaultMaxRunTime;
    std::vector<Trigger> triggers;
    int runningPid = 0;    // the runner of a run in progress
    time_t lastRun = 0;    // 0: never
    int lastResult = 0;    // the runner's exit status, kResultTerminated when killed
    std::string lastResultText;  // the last run's final status, as its log ends
    time_t lastGoodRun = 0;      // the start of the last clean run; 0: none
    bool awaitingDisk = false;   // the last run found no disk at its removable destination
    time_t since = 0;            // when the triggers were last set: earlier due times were never missed
    // The user's time zone when it is not the machine's: cron cannot keep
    // such times, so the tick starts the timed runs.
    std::string zone;
    std::vector<std::string> otherLines;  // keys this version does not know, kept as they were

    bool Enabled() const { return !(flags & kTaskFlagDisabled); }
    bool RunsMissed() const { return !(flags & kTaskFlagSkipMissedRuns); }
};

// Puts the runner's record of its runs (running, last runs and result) from
// `from` into `to`: the runner owns those fields, whoever stores the task.
void CopyRunRecord(const Task& from, Task& to);

std::string EncodeTask(const Task& task);
// False, with the reason, for text that is not a task; `task` then holds
// what could be read.
bool DecodeTask(const std::string& text, Task& task, std::string& error);

// The status code of the task at `now`.
uint32_t TaskStatusAt(const Task& task, time_t now);
// The next run of any of its time triggers after `now`; none without one.
std::optional<time_t> NextRunTime(const Task& task, time_t now);

// Reads a task file; false when it is missing, unreadable or damaged (a
// damaged one reads as a task without triggers and `damaged` is set), with
// the reason in `why`.
bool LoadTask(const std::string& path, Task& task, bool* damaged = nullptr, std::string* why = nullptr);
// The names of the task files in a folder ("<name>.job"), sorted.
std::vector<std::string> TaskNamesIn(const std::string& folder);
// Writes a task file atomically; 0 or an errno.
int StoreTask(const std::string& path, const Task& task);

}  // namespace scheduling

#pragma once

#include "jobmodel/SettingsRegistry.h"
#include "runner/RunEnd.h"
#include "scheduling/TaskFile.h"

#include <ctime>
#include <string>

namespace runner {

// A run started by a scheduled task (VELLORA_TASK names it, VELLORA_TRIGGER
// the trigger whose crontab line fired): whether it is due today, and its
// marks in the task file while it runs and when it ends. Without a task it
// does nothing.
class ScheduledRun {
public:
    ScheduledRun();
    bool Scheduled() const { return !m_name.empty(); }
    // Whether the run goes ahead. A task that cannot be read does not stop
    // it: the crontab line still names the job, and Problem() says why.
    bool Due();
    const std::string& Problem() const { return m_problem; }
    // Whether a job that is gone should be told about now: once, not at
    // every firing of its line, until the job is back.
    bool FirstNoticeOfMissingJob(const jobmodel::CSettingsRegistry& settings, const std::string& jobPath) const;
    void JobFound(const jobmodel::CSettingsRegistry& settings) const;
    void Started();
    void Finished(int exitCode, const RunEnd& end);
    const std::string& Name() const { return m_name; }

private:
    // Reads the task, changes it and stores it, unless it cannot be read.
    template <class Change>
    void Update(Change change);

    std::string m_name;
    std::string m_path;
    int m_trigger = -1;
    time_t m_started = 0;
    std::string m_problem;
};

}  // namespace runner

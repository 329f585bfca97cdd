#pragma once

#include "jobmodel/AppDoc.h"
#include "jobmodel/SettingsRegistry.h"
#include "platform/MessageService.h"
#include "runner/RunEnd.h"

#include <functional>
#include <string>

namespace runner {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitNoJob = 2;

// How a run meets its user: through the standard streams alone, or through
// its windows.
class IRunFront {
public:
    virtual ~IRunFront() = default;
    virtual platform::IMessageService& Messages() = 0;
    // No window can be shown: nothing is lost when no other program can
    // find this run.
    virtual bool Headless() const = 0;
    // Runs the opened job's backup. `showWindow` is what brings the run to
    // the front when another program asks; `note`, when not empty, goes
    // into the log before the run's own lines.
    virtual RunEnd RunBackup(jobmodel::CAppDoc& doc, const jobmodel::CSettingsRegistry& settings,
                             std::function<void()>& showWindow, const std::string& note) = 0;
};

// The whole runner: the job is opened, run and reported. Exit status 0 for a
// clean backup, 1 for any other end, 2 when the job cannot be opened. A
// scheduled run that does not end clean is told on the desktop whatever the
// balloon setting says.
int RunJob(int argc, char** argv, IRunFront& front);

// A run without windows (cron, no display): questions get their safe
// answer on standard error, balloons become desktop notifications.
class CHeadlessFront : public IRunFront {
public:
    platform::IMessageService& Messages() override { return m_printed; }
    bool Headless() const override { return true; }
    RunEnd RunBackup(jobmodel::CAppDoc& doc, const jobmodel::CSettingsRegistry& settings,
                     std::function<void()>& showWindow, const std::string& note) override;

private:
    platform::StderrMessageService m_printed;
};

}  // namespace runner

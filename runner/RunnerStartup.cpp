#include "runner/RunnerStartup.h"

#include "engine/BackupEngine.h"
#include "logbook/LogContent.h"
#include "platform/FileSystem.h"
#include "platform/Instances.h"
#include "platform/MessagePump.h"
#include "platform/Termination.h"
#include "runner/DesktopNotifications.h"
#include "runner/ScheduledRun.h"

#include <cstdio>
#include <filesystem>

namespace runner {

namespace {

std::string AbsoluteJobPath(const char* arg) {
    std::error_code ec;
    return std::filesystem::absolute(arg, ec).lexically_normal().string();
}

// What a scheduled run tells the desktop besides the balloons the settings
// ask for: a run that was not clean and a damaged task are never silent.
void TellScheduledEnd(const ScheduledRun& task, const std::string& jobPath, const RunEnd& end, bool balloons) {
    const std::string job = platform::FileNamePart(jobPath);
    if (!end.Clean() && !balloons)
        platform::NotifyDesktop("Backup Finished with Errors!", job + ":  " + end.Status(), platform::NoticeIcon::Error);
    if (!task.Problem().empty())
        platform::NotifyDesktop("Scheduled backup: " + job, task.Problem(), platform::NoticeIcon::Warning);
}

}  // namespace

int RunJob(int argc, char** argv, IRunFront& front) {
    platform::SetMessageService(&front.Messages());
    struct ServiceReset {
        ~ServiceReset() { platform::SetMessageService(nullptr); }
    } serviceReset;
    // The editor finds a running backup of a job by this class and title.
    platform::InstanceRegistration instance;
    std::function<void()> showWindow;
    const bool registered = instance.Register("Run Backup", "Vellora", [&] {
        if (showWindow) showWindow();
    });
    if (!registered) {
        std::fprintf(stderr, "gorvex: %s\n", instance.Error().c_str());
        // Only a window needs finding; a run without one goes ahead.
        if (!front.Headless()) return kExitNoJob;
        std::fputs("gorvex: the backup runs without registering: the editor cannot see it running\n", stderr);
    }
    if (argc < 2) {
        platform::Messages().Show("Cannot run Backup!!! - No Backup file defined", "Vellora",
                                  platform::MB_OK | platform::MB_ICONSTOP);
        return kExitNoJob;
    }
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    const std::string jobPath = AbsoluteJobPath(argv[1]);
    ScheduledRun task;
    // A task whose job was deleted or moved fires every day: it is told
    // once, then its line stays quiet until the job is back.
    if (task.Scheduled() && !platform::PathExists(jobPath)) {
        if (task.FirstNoticeOfMissingJob(settings, jobPath)) {
            const std::string text = "The job " + jobPath + " of the scheduled task " + task.Name() +
                                     " does not exist: no backup is made until it is back. Delete the job in the "
                                     "editor, or switch its schedule off, to remove the task.";
            std::fprintf(stderr, "gorvex: %s\n", text.c_str());
            platform::NotifyDesktop("Scheduled backup not run", text, platform::NoticeIcon::Error);
        }
        return kExitNoJob;
    }
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    if (!doc.OnOpenDocument(jobPath)) return kExitNoJob;
    task.JobFound(settings);
    if (registered) instance.SetTitle(platform::FileNamePart(doc.GetPathName()) + " - Vellora");

    // A run its task started records itself in the task file; a cron line
    // fires on days its trigger may not, which the task decides.
    if (!task.Due()) return kExitSuccess;
    task.Started();
    const RunEnd end = front.RunBackup(doc, settings, showWindow, task.Problem());
    const int exitCode = engine::ExitStatus(end.outcome);
    task.Finished(exitCode, end);
    if (task.Scheduled()) TellScheduledEnd(task, jobPath, end, settings.GetShowBalloonTips() != 0);
    return exitCode;
}

RunEnd CHeadlessFront::RunBackup(jobmodel::CAppDoc& doc, const jobmodel::CSettingsRegistry& settings,
                                 std::function<void()>&, const std::string& note) {
    CNotifyingRunView view(settings.GetShowBalloonTips() != 0);
    engine::CBackupEngine run(doc, settings, view);
    run.NoteBeforeRun(note);
    // With no window to pump, the run's loops look for a termination here.
    platform::CatchTermination();
    platform::SetPumpHook([&run] {
        if (platform::TerminationRequested()) run.RequestAbort();
    });
    struct PumpReset {
        ~PumpReset() { platform::SetPumpHook(nullptr); }
    } pumpReset;
    run.RunBackup();
    const RunEnd end{run.Outcome(), run.DestinationMissing()};
    const std::string log = logbook::BackupLogPath(settings.GetLogFolder(), doc.GetPathName());
    if (view.Terminal()) {
        std::printf("Backup: %s\nLog: %s\n", doc.m_BackupSettings.m_strBackupFile.c_str(), log.c_str());
    } else if (!end.Clean()) {
        std::fprintf(stderr, "%s\nJob: %s\nBackup: %s\nLog: %s\n", end.Status().c_str(), doc.GetPathName().c_str(),
                     doc.m_BackupSettings.m_strBackupFile.c_str(), log.c_str());
    }
    return end;
}

}  // namespace runner

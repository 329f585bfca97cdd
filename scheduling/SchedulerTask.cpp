/*
 * Keeps one job's scheduler task file in the tasks folder and turns it into cron lines and desktop
 * logon entries. Connect checks for a cron daemon once, and OpenTask or ViewTask must succeed
 * before the getters return anything. SaveTask merges in the run record that the runner writes to
 * the file, rewrites the file only when its encoding has changed, and then always calls Install.
 * Install writes the task's cron lines and logon entry, then calls UpdateTick, which looks at
 * every task in the folder. UpdateTick keeps one shared tick line and tick logon entry while any
 * of those tasks is enabled.
 */
#include "scheduling/SchedulerTask.h"

#include "jobmodel/SettingsRegistry.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/MessageService.h"
#include "platform/ProgramStart.h"
#include "platform/TimeZone.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scheduling {

namespace {

bool CronDaemonRuns() {
    std::vector<platform::FolderEntry> processes;
    platform::ListFolder("/proc", processes);
    for (const auto& e : processes) {
        // Only numeric entries under /proc are processes. Their comm file holds the program name
        // followed by a newline.
        if (e.name[0] < '0' || e.name[0] > '9') continue;
        std::string comm;
        if (platform::ReadWholeFile("/proc/" + e.name + "/comm", comm) != 0) continue;
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == "cron" || comm == "crond") return true;
    }
    return false;
}

// One argument of a desktop entry's Exec key: quoted, with the characters
// the quoting reserves escaped, every backslash then escaped again as a
// string value's, and "%" doubled so it is no field code.
std::string ExecArgument(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        // A backslash becomes four backslashes and a quote becomes two backslashes and the quote.
        // For example, a"b gives "a\\"b" and 50% gives "50%%".
        if (c == '\\') out += "\\\\\\";
        else if (c == '"' || c == '`' || c == '$') out += "\\\\";
        else if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

int WriteLogonEntry(const std::string& path, const std::string& name, const std::string& exec) {
    platform::CreateFolderPath(platform::FolderPart(path));
    // This returns the error code of WriteFileAtomically, and callers treat any non-zero value as
    // a failure.
    return platform::WriteFileAtomically(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                                                   "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
}

// The first of the folders (absolute ones only) that holds `program` as
// something it may run; "" when none does.
std::string ProgramIn(const std::vector<std::string>& folders, const char* program) {
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + program;
        // Relative and empty folders are skipped, and so are empty PATH entries that would mean
        // the current folder. Cron runs from a different folder, so those entries could point at
        // the wrong program.
        if (!folder.empty() && folder[0] == '/' && ::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// The runner of a task when none is registered: beside this program, else
// the first on the PATH; "" when there is none.
std::string FindRunner() {
    std::vector<std::string> folders = {platform::ProgramFolder()};
    const char* path = std::getenv("PATH");
    // PATH is split on colons. "/usr/bin::/bin" gives "/usr/bin", "" and "/bin". A trailing colon
    // adds no entry, because the loop ends once the rest is empty.
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        folders.push_back(rest.substr(0, colon));
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return ProgramIn(folders, "gorvex");
}

// The job tool the tick runs: beside this program, or beside the runner.
std::string JobToolPath(const std::string& runner) {
    return ProgramIn({platform::ProgramFolder(), platform::FolderPart(runner)}, "vellora-job");
}

// The tick is in the crontab and the logon entries while any task of the
// user is enabled, and gone with the last one.
bool UpdateTick(const std::string& runner, std::string& error) {
    bool anyEnabled = false, keepsTimes = false;
    const std::string folder = CSchedulerTask::GetTasksFolder();
    // Every task file is loaded, not just this one, because the tick serves all of them. Files
    // that cannot be loaded count as disabled.
    for (const std::string& name : TaskNamesIn(folder)) {
        Task task;
        if (!LoadTask(folder + "/" + name, task) || !task.Enabled()) continue;
        anyEnabled = true;
        // The tick lines are told to keep times when any enabled task has a zone of its own.
        keepsTimes = keepsTimes || !task.zone.empty();
    }
    const std::string tool = anyEnabled ? JobToolPath(runner) : "";
    // A program that cannot find the tool leaves the tick as it was.
    if (anyEnabled && tool.empty()) return true;
    const std::vector<std::string> lines =
        tool.empty() ? std::vector<std::string>() : TickLines(tool, CronEnvironment::FromThisProcess(), keepsTimes);
    // Empty lines remove the marked tick lines from the crontab, so the tick disappears once no
    // task is enabled.
    if (!CronTable().SetMarkedLines(kTickMarker, lines, error)) return false;
    if (tool.empty()) {
        ::unlink(TickLogonEntryPath().c_str());
        return true;
    }
    // The tick's logon entry runs the tool with run-missed, so runs that came due while the user
    // was logged off happen at the next logon.
    if (int err = WriteLogonEntry(TickLogonEntryPath(), "Vellora missed backups", ExecArgument(tool) + " run-missed")) {
        error = "The logon entry " + TickLogonEntryPath() + " could not be written: " + platform::GetSystemErrorText(err);
        return false;
    }
    return true;
}

}  // namespace

int CSchedulerTask::EnsureSchedulerRunning() {
    if (CronDaemonRuns()) return 0;
    // Without a user to ask, the missing daemon is reported as ESRCH and no message is shown.
    if (!m_interactive) return ESRCH;
    if (platform::Tell("Scheduler Not Running!\nDo you wish to start the Scheduler ?",
                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return 0;
    const int status = std::system("systemctl start cron >/dev/null 2>&1");
    if (status == 0) return 0;
    // The shell exits with 127 when it cannot find the command, which is reported as ENOENT. Any
    // other failure is reported as EPERM.
    const int error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? ENOENT : EPERM;
    platform::Tell("The cron service could not be started: " + platform::GetSystemErrorText(error),
                   platform::MB_ICONSTOP);
    return error;
}

bool CSchedulerTask::Connect() {
    // The result of the daemon check is ignored and the object counts as connected anyway. So the
    // user is asked about cron at most once per object, and Connect always succeeds.
    if (!m_connected) EnsureSchedulerRunning();
    m_connected = true;
    return true;
}

std::string CSchedulerTask::GetTasksFolder() {
    std::string folder = jobmodel::GetTasksFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string CSchedulerTask::DefaultTaskName(const std::string& jobPath) {
    const std::string name = platform::FileNamePart(jobPath);
    return name.empty() ? "" : name + ".job";
}

void CSchedulerTask::Reset() {
    m_notice.clear();
    m_open = false;
    m_viewOnly = false;
    m_dirty = false;
    m_name.clear();
    m_task = Task();
}

bool CSchedulerTask::OpenTask(const std::string& givenName, const std::string& jobPath, bool create) {
    if (!m_connected && !Connect()) return false;
    const std::string name = platform::FileNamePart(givenName);
    // Reopening the task that is already open, whatever the case of its name, returns at once.
    // This keeps unsaved edits and skips the save.
    if (m_open && ::strcasecmp(name.c_str(), m_name.c_str()) == 0) return true;
    Reset();
    if (name.empty() || jobPath.empty()) {
        m_error = "The task has no name or no job.";
        return false;
    }
    std::string runner = jobmodel::GetRunnerPath(false);
    std::string folder = jobmodel::GetRunnerFolder();
    // A registered runner is preferred, and its folder is the working folder when one is
    // registered. Otherwise the runner is searched for and the runner's own folder is used.
    if (runner.empty()) runner = FindRunner();
    // Cron's short PATH may not find a bare name: the line names the file.
    if (runner.empty()) {
        m_error = "The backup runner gorvex was found neither registered, nor beside this program, nor on the PATH. "
                  "Register the programs with: vellora-job register-programs FOLDER";
        return false;
    }
    if (folder.empty()) folder = platform::FolderPart(runner);
    Task task;
    bool damaged = false;
    std::string why;
    const bool exists = LoadTask(PathOf(name), task, &damaged, &why);
    if (damaged) {
        if (!create) {
            m_error = "The task file " + PathOf(name) + " is damaged: " + why + ".";
            return false;
        }
        // A good task takes its place; what the user may want of the old
        // one is kept beside it.
        const std::string aside = PathOf(name) + ".damaged";
        // When the damaged file cannot be moved aside it is left as it was and nothing is created.
        if (::rename(PathOf(name).c_str(), aside.c_str()) != 0) {
            m_error = "The task file " + PathOf(name) + " is damaged (" + why +
                      ") and could not be set aside: " + platform::GetSystemErrorText(errno);
            return false;
        }
        m_notice = "The task file " + PathOf(name) + " was damaged (" + why + "). It was kept as " + aside +
                   " and a new task was made: please set up the schedules of this job again.";
    }
    if (!exists || damaged) {
        if (!create) {
            m_error = "There is no task " + name + ".";
            return false;
        }
        task = Task();
        // A new task runs only while the user is logged on and gets the saved maximum run time.
        task.flags |= kTaskFlagRunOnlyIfLoggedOn;
        task.maxRunTimeMs = kSavedMaxRunTime;
    }
    // The runner, job path and folder are overwritten even on an existing task, so a task copied
    // from another job or machine points at this one. If that changes the encoding, SaveTask sees
    // it.
    task.application = runner;
    task.parameters = jobPath;
    task.workingFolder = folder;
    m_task = task;
    m_name = name;
    m_open = true;
    m_dirty = !exists || damaged;
    // A failed save closes the task again, so callers never see a task that is open but has no
    // file behind it.
    if (!SaveTask()) {
        Reset();
        return false;
    }
    return true;
}

bool CSchedulerTask::ViewTask(const std::string& givenName) {
    Reset();
    const std::string name = platform::FileNamePart(givenName);
    Task task;
    bool damaged = false;
    std::string why;
    if (name.empty() || !LoadTask(PathOf(name), task, &damaged, &why)) {
        m_error = damaged ? "The task file " + PathOf(name) + " is damaged: " + why + "."
                          : "There is no task " + name + ".";
        return false;
    }
    m_task = task;
    m_name = name;
    // m_viewOnly makes SaveTask return true without writing anything.
    m_open = m_viewOnly = true;
    return true;
}

bool CSchedulerTask::SaveTask() {
    if (!m_open || m_viewOnly) return true;
    // The zone is set again on every save, so the file follows the machine's current time zone
    // setting.
    m_task.zone = platform::ZoneOtherThanMachine();
    // The runner records its runs in the file: those fields are its.
    Task stored;
    if (LoadTask(PathOf(m_name), stored)) {
        CopyRunRecord(stored, m_task);
        // Due times before new triggers were set were never missed.
        m_task.since = stored.triggers == m_task.triggers && stored.since ? stored.since : m_now();
        // Comparing the encodings means that opening a task and saving it unchanged does not
        // rewrite the file.
        m_dirty = m_dirty || EncodeTask(stored) != EncodeTask(m_task);
    } else {
        m_task.since = m_now();
        m_dirty = true;
    }
    if (m_dirty) {
        platform::CreateFolderPath(GetTasksFolder());
        if (int err = StoreTask(PathOf(m_name), m_task)) {
            m_error = "The task file " + PathOf(m_name) + " could not be written: " + platform::GetSystemErrorText(err);
            return false;
        }
        m_dirty = false;
    }
    // Install runs even when nothing was written, so the crontab and logon entries are brought
    // back in line with the file on every save.
    return Install();
}

bool CSchedulerTask::Install() {
    std::vector<std::string> lines;
    if (!CronLines(m_name, m_task, CronEnvironment::FromThisProcess(), lines, m_error)) return false;
    if (!CronTable().SetTaskLines(m_name, lines, m_error)) return false;
    bool atLogon = false;
    // A logon entry is written only when the task is enabled and has at least one at-logon
    // trigger. Otherwise any existing entry is removed.
    for (const Trigger& t : m_task.triggers) atLogon = atLogon || t.kind == Trigger::kAtLogon;
    const std::string entry = LogonEntryPath(m_name);
    if (!atLogon || !m_task.Enabled()) {
        ::unlink(entry.c_str());
        return UpdateTick(m_task.application, m_error);
    }
    // The task's name reaches the runner through the VELLORA_TASK environment variable.
    const std::string exec = "env " + ExecArgument("VELLORA_TASK=" + m_name) + " " + ExecArgument(m_task.application) +
                             " " + ExecArgument(m_task.parameters);
    if (int err = WriteLogonEntry(entry, "Vellora backup " + m_name, exec)) {
        m_error = "The logon entry " + entry + " could not be written: " + platform::GetSystemErrorText(err);
        return false;
    }
    return UpdateTick(m_task.application, m_error);
}

bool RemoveTaskSchedule(const std::string& taskName, std::string& error) {
    ::unlink(LogonEntryPath(taskName).c_str());
    // Passing an empty runner means the tick tool is searched for only beside this program and
    // beside "".
    return CronTable().SetTaskLines(taskName, {}, error) && UpdateTick("", error);
}

bool CSchedulerTask::DeleteTask() {
    if (m_name.empty()) return true;
    const std::string name = m_name;
    // The object is closed before anything is removed, so it stays closed even when a later step
    // fails.
    Reset();
    if (!RemoveTaskSchedule(name, m_error)) return false;
    // A task file that is already gone counts as deleted.
    if (::unlink(PathOf(name).c_str()) != 0 && errno != ENOENT) {
        m_error = platform::GetSystemErrorText(errno);
        return false;
    }
    // The tick is checked again here because the check in RemoveTaskSchedule ran while this file
    // still existed and could still have counted as enabled.
    return UpdateTick("", m_error);
}

bool CSchedulerTask::RenameTask(const std::string& newName) {
    // Saving first makes sure the file that gets renamed holds the current task.
    if (!m_open || !SaveTask()) return false;
    if (::rename(PathOf(m_name).c_str(), PathOf(newName).c_str()) != 0) {
        m_error = "The task file could not be renamed: " + platform::GetSystemErrorText(errno);
        return false;
    }
    // Cron lines and logon entries are keyed by task name, so the old name's entries are removed.
    // SaveTask then installs them again under the new name.
    if (!RemoveTaskSchedule(m_name, m_error)) return false;
    m_name = platform::FileNamePart(newName);
    return SaveTask();
}

bool CSchedulerTask::SaveWithJob(const std::string& comment) {
    if (!m_open) return false;
    // Saving with the job always resets the maximum run time to the saved value and marks the task
    // dirty if that value or the comment differs.
    if (m_task.comment != comment || m_task.maxRunTimeMs != kSavedMaxRunTime) m_dirty = true;
    m_task.comment = comment;
    m_task.maxRunTimeMs = kSavedMaxRunTime;
    return SaveTask();
}

bool CSchedulerTask::SetComment(const std::string& comment) {
    if (!m_open) return false;
    // The comment is only stored in memory and is written at the next SaveTask.
    if (m_task.comment != comment) m_dirty = true;
    m_task.comment = comment;
    return true;
}

bool CSchedulerTask::IsEnabled() const { return m_open && m_task.Enabled(); }

bool CSchedulerTask::SetEnabled(bool enabled) {
    if (!m_open) return false;
    // Enabling clears the disabled flag and disabling sets it. The save that follows reinstalls
    // the cron lines, so the tick is updated as well.
    const uint32_t flags = enabled ? m_task.flags & ~kTaskFlagDisabled : m_task.flags | kTaskFlagDisabled;
    m_dirty = m_dirty || flags != m_task.flags;
    m_task.flags = flags;
    return SaveTask();
}

std::optional<uint32_t> CSchedulerTask::GetStatus() const {
    if (!m_open) return std::nullopt;
    Task current = m_task;
    Task stored;
    // The runner's record from the file is merged into a copy, so the status is current without
    // changing m_task. When the file cannot be read, the in-memory record is used instead.
    if (LoadTask(PathOf(m_name), stored)) CopyRunRecord(stored, current);
    return TaskStatusAt(current, m_now());
}

std::optional<time_t> CSchedulerTask::GetLastRunTime() const {
    Task stored;
    // lastRun is read from the file on each call. A value of 0 means the task has never run, which
    // gives no time and an empty result text.
    if (!m_open || !LoadTask(PathOf(m_name), stored) || stored.lastRun == 0) return std::nullopt;
    return stored.lastRun;
}

std::string CSchedulerTask::GetLastRunResult() const {
    Task stored;
    if (!m_open || !LoadTask(PathOf(m_name), stored) || stored.lastRun == 0) return "";
    return stored.lastResultText;
}

std::optional<time_t> CSchedulerTask::GetNextRunTime() const {
    // A disabled task has no next run.
    if (!m_open || !m_task.Enabled()) return std::nullopt;
    return NextRunTime(m_task, m_now());
}

int CSchedulerTask::GetTriggerCount() const { return m_open ? static_cast<int>(m_task.triggers.size()) : 0; }

std::string CSchedulerTask::GetTriggerString(int index) const {
    // An index outside the list, or a closed task, gives an empty string.
    if (!m_open || index < 0 || index >= GetTriggerCount()) return "";
    return TriggerString(m_task.triggers[static_cast<size_t>(index)]);
}

bool CSchedulerTask::ModifySchedules() {
    if (!m_open || !m_modify) return false;
    Task edited = m_task;
    // When the callback declines, for example on Cancel, nothing changes and the call still
    // succeeds.
    if (!m_modify(edited)) return true;
    m_dirty = m_dirty || EncodeTask(edited) != EncodeTask(m_task);
    m_task = edited;
    return SaveTask();
}

}  // namespace scheduling

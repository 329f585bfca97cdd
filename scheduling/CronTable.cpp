/*
 * Builds the crontab lines that start scheduled tasks and the catch-up tick, and edits the user's
 * crontab by running the crontab program with pipes on its standard streams. Every line this code
 * owns ends with a marker comment. An edit takes a file lock, reads the whole table, drops the
 * lines ending in the marker, appends the new ones, writes the table and reads it back to compare.
 * It also gives the paths of the autostart entries used for logon triggers and for the tick.
 */
#include "scheduling/CronTable.h"

#include "platform/FileSystem.h"
#include "platform/Instances.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that the crontab program gets this process's environment.
extern char** environ;

namespace scheduling {

namespace {

// Single quotes for the shell that cron starts; "%" is cron's line break.
std::string Quote(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += "'\\''";
        else if (c == '%') out += "\\%";
        else out += c;
    }
    return out + "'";
}

// exitCode stays -1 when the pipes or the spawn failed, or when the child did not exit normally.
struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs a program with `input` on its standard input and collects its output.
ProgramRun RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    ProgramRun run;
    int in[2], out[2], err[2];
    // All ends are close-on-exec. The child keeps only the copies that dup2 places on descriptors
    // 0, 1 and 2, because dup2 does not carry that flag over.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], so a bare name such as "crontab" is enough. It
    // returns an error number and does not set errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent then closes the child's ends. Without this, reading out and err would never reach
    // end of file, and the child would never see end of input.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        run.err = std::strerror(spawned);
        return run;
    }
    // Closing in[1] after the write gives the child end of input, which "crontab -" needs before
    // it installs the table.
    platform::WriteAll(in[1], input);
    ::close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // Polls for up to 60 seconds at a time. The loop ends when both pipes are closed, when a
    // minute passes with nothing to read, or when poll fails.
    while (open > 0 && ::poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so that a pipe whose writer has gone is still read, returns 0
            // and is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // An EINTR read leaves the descriptor open for the next round. End of file, or any
                // other error, closes it and counts it as done.
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Closes the descriptors left open when the loop stopped on a timeout or a poll failure.
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    // Waits again when a signal interrupts the wait, so that the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string CrontabProgram() {
    // An empty VELLORA_CRONTAB counts the same as an unset one.
    const char* program = std::getenv("VELLORA_CRONTAB");
    return program && *program ? program : "crontab";
}

// Lists the set bits as numbers offset by `first`. Example: weekday mask 0b0100010 with count 7
// and first 0 gives "1,5", and month mask bits 0 and 11 with first 1 give "1,12".
std::string List(unsigned mask, int count, int first) {
    std::string text;
    for (int i = 0; i < count; ++i)
        if (mask & (1u << i)) text += (text.empty() ? "" : ",") + std::to_string(i + first);
    return text;
}

// The cron time fields of a time trigger; what cron cannot say (intervals,
// start and end dates, a year) the runner decides from the task file.
std::string Schedule(const Trigger& t) {
    // Cron field order is minute, hour, day of month, month, weekday. Example: 09:30 gives "30 9
    // ".
    const std::string at = std::to_string(t.minute) + " " + std::to_string(t.hour) + " ";
    switch (t.kind) {
        // Once fires on the start date's day and month every year; the year is left for the runner
        // to check. Example: start 5 March at 09:30 gives "30 9 5 3 *".
        case Trigger::kOnce: return at + std::to_string(t.start.day) + " " + std::to_string(t.start.month) + " *";
        case Trigger::kDaily: return at + "* * *";
        // Weekday bit 0 is Sunday, as in cron. The week interval does not appear in the line.
        case Trigger::kWeekly: return at + "* * " + List(t.weekDays, 7, 0);
        case Trigger::kMonthly:
            // A months mask of 0 means every month, written as "*".
            return at + std::to_string(t.dayOfMonth) + " " + (t.months ? List(t.months, 12, 1) : "*") + " *";
        case Trigger::kAtStartup: return "@reboot";
        // Any other kind, such as logon, has no cron schedule and yields "".
        default: return "";
    }
}

}  // namespace

CronEnvironment CronEnvironment::FromThisProcess() {
    CronEnvironment environment;
    // Variables that are unset or empty are left out, so the cron line does not set them to "".
    for (const char* name : {"VELLORA_REGISTRY_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "HOME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) environment.variables.emplace_back(name, value);
    }
    return environment;
}

// SetMarkedLines recognises our lines by this marker preceded by a space at the very end of the
// line.
std::string TaskMarker(const std::string& taskName) { return "# vellora-task " + taskName; }

bool CronLines(const std::string& taskName, const Task& task, const CronEnvironment& environment,
               std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    // A crontab entry is a single line, so a line break in any of these values would split the
    // command.
    for (const std::string* value : {&taskName, &task.application, &task.parameters, &task.workingFolder}) {
        if (value->find_first_of("\n\r") != std::string::npos) {
            error = "A line break in \"" + *value + "\" cannot be put into a crontab.";
            return false;
        }
    }
    // A disabled task gets true with no lines, so SetTaskLines then removes any lines it had.
    if (!task.Enabled()) return true;
    for (size_t i = 0; i < task.triggers.size(); ++i) {
        const Trigger& t = task.triggers[i];
        // Times in another zone than cron's are the tick's to keep.
        if (t.kind == Trigger::kAtLogon || (t.Timed() && !task.zone.empty())) continue;
        // The trigger's index in task.triggers tells the runner which trigger fired.
        std::string command = "VELLORA_TASK=" + Quote(taskName) + " VELLORA_TRIGGER=" + std::to_string(i);
        for (const auto& [name, value] : environment.variables) command += " " + name + "=" + Quote(value);
        // A limit under one second, including 0, becomes 1 second. Example: 3600000 ms gives
        // "timeout 3600".
        const uint32_t seconds = std::max<uint32_t>(1, task.maxRunTimeMs / 1000);
        command += " timeout " + std::to_string(seconds) + " " + Quote(task.application) + " " + Quote(task.parameters);
        // With "cd ... &&", the run starts only when the working folder can be entered.
        if (!task.workingFolder.empty()) command = "cd " + Quote(task.workingFolder) + " && " + command;
        // Example: 0 9 * * * VELLORA_TASK='Docs' VELLORA_TRIGGER=0 timeout 3600 'app' 'job' #
        // vellora-task Docs
        lines.push_back(Schedule(t) + " " + command + " " + TaskMarker(taskName));
    }
    return true;
}

bool CronTable::Read(std::string& text, std::string& error) {
    // The error text is matched because exit status 1 alone does not distinguish a missing table
    // from other failures.
    const ProgramRun run = RunWithInput({CrontabProgram(), "-l"}, "");
    // crontab -l fails with "no crontab for <user>" when the user has none.
    if (run.exitCode == 1 && run.err.find("no crontab for") != std::string::npos) {
        text.clear();
        return true;
    }
    if (run.exitCode != 0) {
        error = "The crontab could not be read: " + (run.err.empty() ? "crontab failed" : run.err);
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return false;
    }
    text = run.out;
    return true;
}

bool CronTable::Write(const std::string& text, std::string& error) {
    // "crontab -" replaces the whole table with its standard input.
    const ProgramRun run = RunWithInput({CrontabProgram(), "-"}, text);
    if (run.exitCode == 0) return true;
    error = "The crontab could not be written: " + (run.err.empty() ? "crontab failed" : run.err);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
}

bool CronTable::SetTaskLines(const std::string& taskName, const std::vector<std::string>& lines, std::string& error) {
    return SetMarkedLines(TaskMarker(taskName), lines, error);
}

bool CronTable::SetMarkedLines(const std::string& lineMarker, const std::vector<std::string>& lines,
                               std::string& error) {
    // The crontab is the user's, whichever tasks folder a program uses.
    std::string why;
    // The lock lives in the user's runtime folder, so programs with different tasks folders still
    // serialise their edits.
    const std::string runtime = platform::RuntimeFolder(&why);
    if (runtime.empty()) {
        error = "The crontab could not be locked: " + why;
        return false;
    }
    const std::string lockPath = runtime + "/vellora-crontab.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_EX blocks until any other holder releases the lock.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        error = "The crontab could not be locked: " + platform::GetSystemErrorText(errno);
        if (lock >= 0) ::close(lock);
        return false;
    }
    std::string old;
    // When the read fails, nothing is written: a table that could not be read is never replaced by
    // a table holding only our lines.
    bool ok = Read(old, error);
    if (ok) {
        const std::string marker = " " + lineMarker;
        std::string updated;
        size_t start = 0;
        // Splits on '\n'. A last line without a newline is still taken, and every kept line is
        // written back with one.
        while (start < old.size()) {
            size_t end = old.find('\n', start);
            if (end == std::string::npos) end = old.size();
            const std::string line = old.substr(start, end - start);
            start = end + 1;
            const bool ours = line.size() >= marker.size() &&
                              line.compare(line.size() - marker.size(), marker.size(), marker) == 0;
            if (!ours) updated += line + "\n";
        }
        // New lines go at the end, so a task's lines move to the bottom of the table on every
        // edit.
        for (const auto& line : lines) updated += line + "\n";
        std::string check;
        // An unchanged table is not written at all. Otherwise the table is written and then read
        // back.
        ok = updated == old || (Write(updated, error) && Read(check, error));
        if (ok && updated != old && check != updated) {
            error = "The crontab read back is not the one written.";
            ok = false;
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    // Once the lock was taken, it is released on every path, including failures.
    return ok;
}

namespace {

std::string AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Uses XDG_CONFIG_HOME, else $HOME/.config. With HOME unset as well, the result is
    // "/.config/autostart".
    return (config && *config ? config : std::string(home ? home : "") + "/.config") + "/autostart";
}

}  // namespace

std::string LogonEntryPath(const std::string& taskName) {
    // Example: task "Docs" gives <config>/autostart/vellora-task-Docs.desktop.
    return AutostartFolder() + "/vellora-task-" + taskName + ".desktop";
}

std::string TickLogonEntryPath() { return AutostartFolder() + "/vellora-run-missed.desktop"; }

std::vector<std::string> TickLines(const std::string& jobTool, const CronEnvironment& environment, bool everyMinute) {
    std::string command;
    for (const auto& [name, value] : environment.variables) command += name + "=" + Quote(value) + " ";
    command += Quote(jobTool) + " run-missed " + kTickMarker;
    // Both lines end in kTickMarker, so SetMarkedLines(kTickMarker, ...) replaces them together.
    // The environment goes in front as shell assignments.
    return {(everyMinute ? "* * * * * " : "*/5 * * * * ") + command, "@reboot " + command};
}

}  // namespace scheduling

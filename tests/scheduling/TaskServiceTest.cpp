/*
 * Tests the task service, which keeps each scheduled job as a task file in the tasks folder and
 * mirrors its triggers into the user's crontab and into a desktop logon entry. The `FileCrontab`
 * fixture points the crontab at a file under an isolated user's root. Tests cover the cron lines
 * and how quoting brings the job path to the runner as one argument, encoding and decoding of task
 * files (including damaged and unfamiliar ones), status computed from a task and a clock, and the
 * `CSchedulerTask` lifecycle from OpenTask through ModifySchedules, SetEnabled, SaveTask and
 * DeleteTask. The vellora-job tool's schedule, status and delete commands are run as separate
 * processes, and the files they leave are checked.
 */
#include "scheduling/SchedulerTask.h"

#include "jobmodel/SettingsRegistry.h"

#include "platform/FileSystem.h"
#include "tests/support/CrontabInFile.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace scheduling;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// The user's crontab in a file, the build's runner where one is found.
class FileCrontab : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    // Built from `user.Root()`, so it stays declared after `user`; `table` depends on it in turn.
    testsupport::CrontabInFile crontab{user.Root(), GORVEX_PROGRAM};
    const std::string table = crontab.Table();

    // The crontab's lines but the tick's, which the tick's own tests check.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        // A missing crontab counts as an empty one.
        const std::string text = fs::exists(table) ? ReadFile(table) : "";
        size_t start = 0;
        // Only lines ending in a newline are taken, so a final line without one is dropped.
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = text.substr(start, nl - start);
            if (line.find(kTickMarker) == std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    // Two triggers: trigger 0 is a weekly Mon/Fri 18:30 run from a fixed start, and trigger 1 is a
    // start-up run. The runner and the job become the task's application and parameters.
    static Task Daily(const std::string& runner, const std::string& job) {
        Task task;
        task.application = runner;
        task.parameters = job;
        Trigger t;
        EXPECT_TRUE(ParseTrigger("weekly:mon,fri@18:30", t));
        t.start = {2026, 12, 10};
        task.triggers.push_back(t);
        EXPECT_TRUE(ParseTrigger("startup", t));
        task.triggers.push_back(t);
        return task;
    }
};

TEST_F(FileCrontab, OnlyOurOwnLinesChange) {
    // The table starts with an environment line, a line of the user's own and another task's line,
    // and none of them may change.
    WriteFile(table, "MAILTO=ann\n0 5 * * * /usr/bin/backup-mail # mine\n1 1 * * * other # vellora-task Other.vlj.job\n");
    CronTable cron;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(CronLines("Daily.vlj.job", Daily("/usr/bin/gorvex", "/home/ann/Daily.vlj"), {}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    // The timed trigger becomes a cron line that names the task and its trigger index in the
    // environment before the runner.
    EXPECT_EQ(lines[0].rfind("30 18 * * 1,5 VELLORA_TASK='Daily.vlj.job' VELLORA_TRIGGER=0 timeout 259200 ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("@reboot ", 0), 0u) << lines[1];
    ASSERT_TRUE(cron.SetTaskLines("Daily.vlj.job", lines, error)) << error;
    const auto written = Lines();
    // Three existing lines plus our two. Ours are appended after them, so written[3] is the first
    // of ours.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[0], "MAILTO=ann");
    EXPECT_EQ(written[2], "1 1 * * * other # vellora-task Other.vlj.job");
    EXPECT_EQ(written[3], lines[0]);
    // Again with other lines: ours are replaced, not added.
    ASSERT_TRUE(cron.SetTaskLines("Daily.vlj.job", {lines[1]}, error)) << error;
    // Replacing ours with one line leaves 3 + 1.
    EXPECT_EQ(Lines().size(), 4u);
    // An empty list removes every line of this task and nothing else.
    ASSERT_TRUE(cron.SetTaskLines("Daily.vlj.job", {}, error)) << error;
    EXPECT_EQ(Lines(), (std::vector<std::string>{"MAILTO=ann", "0 5 * * * /usr/bin/backup-mail # mine",
                                                 "1 1 * * * other # vellora-task Other.vlj.job"}));
    // No crontab yet is an empty one.
    fs::remove(table);
    ASSERT_TRUE(cron.SetTaskLines("Daily.vlj.job", lines, error)) << error;
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(FileCrontab, ACrontabThatCannotBeReadIsNeverReplaced) {
    WriteFile(table, "0 5 * * * /usr/bin/backup-mail\n");
    // A read failure is set up with a ".broken" file beside the table, as the error text checked
    // below shows.
    WriteFile(table + ".broken", "");
    std::string error;
    EXPECT_FALSE(CronTable().SetTaskLines("Daily.vlj.job", {"@reboot x # vellora-task Daily.vlj.job"}, error));
    EXPECT_EQ(error, "The crontab could not be read: crontab: cannot read");
    // SetTaskLines failed, and the table's bytes are unchanged.
    EXPECT_EQ(ReadFile(table), "0 5 * * * /usr/bin/backup-mail\n");
}

TEST_F(FileCrontab, AJobPathReachesTheRunnerAsOneArgument) {
    // A stand-in runner that prints its arguments and the task it was told.
    const std::string runner = user.Root() + "/bin dir/gorvex";
    // Prints the task name, the trigger index and the argument count, then each argument, every
    // one followed by "|". Expecting a count of 1 proves the job path arrived whole.
    WriteFile(runner, "#!/bin/sh\nprintf '%s|' \"$VELLORA_TASK\" \"$VELLORA_TRIGGER\" \"$#\" \"$@\"\n");
    ::chmod(runner.c_str(), 0755);
    for (const std::string& job :
         std::vector<std::string>{user.Root() + "/my jobs/Daily's 100%.vlj", user.Root() + "/a\"b$HOME`x`.vlj"}) {
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(CronLines("Task 50%.job", Daily(runner, job), {}, lines, error)) << error;
        // What cron runs: the command after the five time fields, with "\%" back to "%".
        std::string command = lines[0];
        // Drops the five time fields by cutting after the first space five times.
        for (int field = 0; field < 5; ++field) command = command.substr(command.find(' ') + 1);
        command = command.substr(0, command.rfind(" # vellora-task "));
        // Cron turns an unescaped % into a newline, so the line carries "\%", and here it is
        // turned back before the command is run.
        for (size_t at; (at = command.find("\\%")) != std::string::npos;) command.replace(at, 2, "%");
        // Run through sh -c, the way cron runs a command through the shell.
        const auto run = testsupport::RunProgram("sh", {"-c", command});
        EXPECT_EQ(run.out, "Task 50%.job|0|1|" + job + "|") << command;
    }
    std::vector<std::string> lines;
    std::string error;
    // A line break in the job path cannot be written on one crontab line, so CronLines refuses and
    // names the reason.
    EXPECT_FALSE(CronLines("Daily.job", Daily(runner, "/jobs/two\nlines.vlj"), {}, lines, error));
    EXPECT_NE(error.find("line break"), std::string::npos);
}

namespace {

// The arguments a desktop starts a logon entry with, read the way desktops
// read Exec keys: string escapes first, then the quoting, then "%%" as "%".
std::vector<std::string> ExecArguments(const std::string& entry) {
    // Adding 6 skips "\nExec=". The value runs to the end of that line, and the entry is assumed
    // to have an Exec key.
    const size_t at = entry.find("\nExec=") + 6;
    const std::string value = entry.substr(at, entry.find('\n', at) - at);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        // First pass: each doubled backslash becomes one.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        unescaped += value[i];
    }
    std::vector<std::string> args;
    std::string arg;
    // `any` records that quotes were seen, so an empty quoted argument "" is still kept as an
    // argument.
    bool quoted = false, any = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        // Inside quotes a backslash takes the next character literally. For example, value `"a b"
        // c%%d` gives the arguments `a b` and `c%d`.
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            arg += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !arg.empty()) args.push_back(arg);
            arg.clear();
            any = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            arg += '%';
            ++i;
        } else {
            arg += c;
        }
    }
    if (any || !arg.empty()) args.push_back(arg);
    return args;
}

}  // namespace

TEST_F(FileCrontab, ALogonEntryStartsTheRunnerWithTheJobAsOneArgument) {
    // The path holds quotes, $, backticks, % and a backslash, each of which would be altered by a
    // naive Exec line.
    const std::string job = user.Root() + "/a \"b\" $HOME `x` 100% c\\d.vlj";
    WriteFile(job, "job");
    CSchedulerTask scheduler;
    ASSERT_TRUE(scheduler.OpenTask("Task 50%.job", job, true)) << scheduler.LastError();
    // A trigger is appended and parsed in place as a logon trigger, so the task has a logon entry
    // to write.
    ASSERT_TRUE(ParseTrigger("logon", scheduler.OpenedTask().triggers.emplace_back()));
    // Writing the task with a logon trigger also writes the desktop logon entry read below.
    ASSERT_TRUE(scheduler.SaveWithJob("")) << scheduler.LastError();
    const std::string entry = ReadFile(LogonEntryPath("Task 50%.job"));
    EXPECT_EQ(ExecArguments(entry),
              (std::vector<std::string>{"env", "VELLORA_TASK=Task 50%.job", GORVEX_PROGRAM, job}))
        << entry;
    // The desktop validator is used only when it is installed. Its output must not complain about
    // the Exec key.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        const auto check = testsupport::RunProgram("desktop-file-validate", {LogonEntryPath("Task 50%.job")});
        EXPECT_EQ(check.out.find("Exec"), std::string::npos) << check.out;
    }
}

TEST(TaskFile, WrittenAndReadBackWithEveryField) {
    Task task;
    task.application = "/usr/bin/gorvex";
    task.parameters = "/home/ann/Jobs/Daily.vlj";
    task.workingFolder = "/usr/bin";
    // The comment holds a newline and a backslash, which the encoding must carry and restore.
    task.comment = "nightly\nwith a second line \\ and a backslash";
    task.flags = kTaskFlagRunOnlyIfLoggedOn | kTaskFlagDisabled;
    task.maxRunTimeMs = kSavedMaxRunTime;
    Trigger t;
    ASSERT_TRUE(ParseTrigger("monthly:1:jan,jul@06:00", t));
    t.start = {2026, 12, 10};
    t.end = Date{2027, 12, 31};
    task.triggers = {t};
    ASSERT_TRUE(ParseTrigger("logon", t));
    task.triggers.push_back(t);
    task.lastRun = 1796900000;
    task.lastResult = 1;
    Task back;
    std::string error;
    ASSERT_TRUE(DecodeTask(EncodeTask(task), back, error)) << error;
    // Encoding the decoded task again gives the same text, so no field is lost or reordered.
    EXPECT_EQ(EncodeTask(back), EncodeTask(task));
    EXPECT_EQ(back.comment, task.comment);
    EXPECT_EQ(back.triggers, task.triggers);

    // An invalid header, an unknown trigger kind, non-numeric flags and a line without "=" are
    // each refused.
    for (const std::string& damaged :
         std::vector<std::string>{"not a task", EncodeTask(task) + "trigger=fortnightly@08:00\n",
                                  EncodeTask(task) + "flags=lots\n", EncodeTask(task) + "Mystery one\n"}) {
        EXPECT_FALSE(DecodeTask(damaged, back, error)) << damaged;
        // `back` held triggers from the good decode, so this shows a failed decode leaves no
        // triggers behind.
        EXPECT_TRUE(back.triggers.empty());
        EXPECT_FALSE(error.empty());
    }
}

// Task files as an editor on another system or a later version leaves
// them: read as meant, and what is not ours kept when the task is stored.
TEST(TaskFile, LineEndsLaterKeysAndFiguresOutOfRangeAreRead) {
    const std::string good = "# Vellora task\napplication=/usr/bin/gorvex\nparameters=/home/ann/Daily.vlj\nflags=0\n"
                             "maxruntime=3600000\ntrigger=daily@18:00 start=2026-01-01\nlastrun=0\nlastresult=0\n";
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const Task&)> check;
    };
    std::string crlf;
    // The same text with each "\n" turned into "\r\n".
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Case cases[] = {
        {"CR LF line ends", crlf, [](const Task& t) { EXPECT_EQ(t.parameters, "/home/ann/Daily.vlj"); }},
        {"a later key", good + "catchup=1\n",
         [](const Task& t) { EXPECT_NE(EncodeTask(t).find("\ncatchup=1\n"), std::string::npos); }},
        {"figures out of range", good + "maxruntime=99999999999\nrunning=4294967296\nlastresult=-99999999999\n",
         [](const Task& t) {
             // Out-of-range figures are read as these values rather than refusing the file:
             // maxruntime becomes UINT32_MAX, running becomes 0 and lastresult becomes INT32_MIN.
             EXPECT_EQ(t.maxRunTimeMs, UINT32_MAX);
             EXPECT_EQ(t.runningPid, 0);
             EXPECT_EQ(t.lastResult, INT32_MIN);
         }},
    };
    for (const Case& c : cases) {
        Task task;
        std::string error;
        ASSERT_TRUE(DecodeTask(c.text, task, error)) << c.what << ": " << error;
        ASSERT_EQ(task.triggers.size(), 1u) << c.what;
        c.check(task);
    }
    // A line without "=" and a key spelled "Trigger" are both refused, so keys are matched
    // case-sensitively.
    for (const std::string& bad : {std::string("# Vellora task\nno equals sign\n"), std::string("# Vellora task\nTrigger=x\n")}) {
        Task task;
        std::string error;
        EXPECT_FALSE(DecodeTask(bad, task, error)) << bad;
    }
}

TEST(TaskFile, StatusFollowsTheTable) {
    const time_t now = 1796900000;
    // A live runner: a program of the runner's name.
    testsupport::IsolatedUser user;
    const std::string gorvex = user.Root() + "/gorvex";
    // A copy of sleep named like the runner, so its process name reads as the runner's.
    fs::copy_file("/bin/sleep", gorvex);
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        ::execl(gorvex.c_str(), "gorvex", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kills and reaps the child when the test ends, whatever the outcome.
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{runner};
    // Waits up to 200 × 10 ms = 2 s for the exec to finish and the process name to become the
    // runner's.
    for (int wait = 0; wait < 200 && ReadFile("/proc/" + std::to_string(runner) + "/comm") != "gorvex\n"; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Trigger daily;
    ASSERT_TRUE(ParseTrigger("daily@18:00", daily));
    daily.start = {2026, 1, 1};
    Trigger past;
    ASSERT_TRUE(ParseTrigger("once:2026-01-01@08:00", past));
    struct Case {
        const char* what;
        std::function<void(Task&)> change;
        uint32_t status;
    };
    // Status is computed for a fixed `now`. A running pid counts as running only when that process
    // has the runner's name, and otherwise the run reads as terminated.
    const Case cases[] = {
        {"no triggers", [](Task&) {}, kStatusNoValidTriggers},
        {"never ran", [&](Task& t) { t.triggers = {daily}; }, kStatusHasNotRun},
        {"ran", [&](Task& t) { t.triggers = {daily}; t.lastRun = now - 60; }, kStatusReady},
        {"killed", [&](Task& t) { t.triggers = {daily}; t.lastRun = now - 60; t.lastResult = kResultTerminated; },
         kStatusTerminated},
        {"disabled", [&](Task& t) { t.triggers = {daily}; t.flags = kTaskFlagDisabled; }, kStatusDisabled},
        {"running", [&](Task& t) { t.triggers = {daily}; t.lastRun = now - 60; t.runningPid = runner; },
         kStatusRunning},
        {"runner killed", [&](Task& t) { t.triggers = {daily}; t.lastRun = now - 60; t.runningPid = 999999; },
         kStatusTerminated},
        // Its number now belongs to this test program, which is no runner.
        {"number reused", [&](Task& t) { t.triggers = {daily}; t.lastRun = now - 60; t.runningPid = ::getpid(); },
         kStatusTerminated},
        {"over, ran", [&](Task& t) { t.triggers = {past}; t.lastRun = now - 60; }, kStatusNoMoreRuns},
        {"over, never ran", [&](Task& t) { t.triggers = {past}; }, kStatusNotScheduled},
    };
    for (const Case& c : cases) {
        Task task;
        c.change(task);
        EXPECT_EQ(TaskStatusAt(task, now), c.status) << c.what;
    }
}

TEST_F(FileCrontab, TheTaskOfAJobFromOpeningToDeleting) {
    const std::string job = user.Root() + "/Jobs/Daily.vlj";
    WriteFile(job, "job");
    CSchedulerTask scheduler;
    // A fixed clock, so status and next-run times do not depend on when the test runs.
    scheduler.m_now = [] { return time_t{1796900000}; };
    // The default name is the job's file name plus ".job", and an empty path gives an empty name.
    EXPECT_EQ(CSchedulerTask::DefaultTaskName(job), "Daily.vlj.job");
    EXPECT_EQ(CSchedulerTask::DefaultTaskName(""), "");
    // Without the create flag, opening a task that has no file fails.
    EXPECT_FALSE(scheduler.OpenTask("Daily.vlj.job", job, false));
    ASSERT_TRUE(scheduler.OpenTask("Daily.vlj.job", job, true)) << scheduler.LastError();
    const std::string file = CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job";
    EXPECT_EQ(file, user.AppData() + "/Tasks/Daily.vlj.job");
    Task stored;
    ASSERT_TRUE(LoadTask(file, stored));
    EXPECT_EQ(stored.parameters, job);
    // A new task is stored with the job path as its parameters, only the run-only-if-logged-on
    // flag, and the saved max run time.
    EXPECT_EQ(stored.flags, kTaskFlagRunOnlyIfLoggedOn);
    EXPECT_EQ(stored.maxRunTimeMs, kSavedMaxRunTime);
    EXPECT_EQ(scheduler.GetStatus(), kStatusNoValidTriggers);
    EXPECT_EQ(scheduler.GetTriggerCount(), 0);
    EXPECT_FALSE(scheduler.GetLastRunTime());

    // Stands in for the schedule dialog: ModifySchedules calls it and stores the task when it
    // returns true.
    scheduler.m_modify = [](Task& task) {
        Trigger t;
        ParseTrigger("daily@18:00", t);
        t.start = {2026, 12, 1};
        task.triggers = {t};
        return true;
    };
    ASSERT_TRUE(scheduler.ModifySchedules()) << scheduler.LastError();
    EXPECT_EQ(scheduler.GetTriggerCount(), 1);
    EXPECT_EQ(scheduler.GetStatus(), kStatusHasNotRun);
    EXPECT_TRUE(scheduler.GetNextRunTime());
    ASSERT_EQ(Lines().size(), 1u);
    ASSERT_TRUE(scheduler.SetEnabled(false));
    EXPECT_EQ(scheduler.GetStatus(), kStatusDisabled);
    EXPECT_TRUE(Lines().empty());  // a disabled task has no lines
    ASSERT_TRUE(scheduler.SetEnabled(true));
    EXPECT_EQ(Lines().size(), 1u);

    // The runner's records are its own: saving keeps them.
    ASSERT_TRUE(LoadTask(file, stored));
    stored.lastRun = 1796890000;
    stored.lastResult = 0;
    ASSERT_EQ(StoreTask(file, stored), 0);
    ASSERT_TRUE(scheduler.SetComment("nightly"));
    ASSERT_TRUE(scheduler.SaveTask());
    ASSERT_TRUE(LoadTask(file, stored));
    // SaveTask kept the run time already in the file while writing the new comment, and the status
    // now reads Ready.
    EXPECT_EQ(stored.lastRun, 1796890000);
    EXPECT_EQ(stored.comment, "nightly");
    EXPECT_EQ(scheduler.GetStatus(), kStatusReady);
    EXPECT_EQ(scheduler.GetLastRunTime(), time_t{1796890000});

    // Deleting removes both the task file and its crontab lines.
    ASSERT_TRUE(scheduler.DeleteTask());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(Lines().empty());
}

// Cron's PATH is short: a task names its runner by the full path, the
// registered one first, else one beside the program or on the PATH, and
// without any it is refused with what to do.
TEST_F(FileCrontab, ATaskNamesItsRunnerByItsFullPath) {
    const std::string job = user.Root() + "/Daily.vlj";
    WriteFile(job, "job");
    CSchedulerTask found;
    ASSERT_TRUE(found.OpenTask("Daily.vlj.job", job, true)) << found.LastError();
    // With no registered path, the runner found beside the program or on PATH is used.
    EXPECT_EQ(found.OpenedTask().application, GORVEX_PROGRAM);
    ASSERT_TRUE(found.DeleteTask());

    // A registered program folder takes precedence over the one found otherwise.
    ASSERT_EQ(jobmodel::RegisterProgramPaths("/opt/vellora/bin"), 0);
    CSchedulerTask registered;
    ASSERT_TRUE(registered.OpenTask("Daily.vlj.job", job, true)) << registered.LastError();
    EXPECT_EQ(registered.OpenedTask().application, "/opt/vellora/bin/gorvex");
    ASSERT_TRUE(registered.DeleteTask());

    // The machine hive is left with only its header, so no registration remains, and PATH is
    // pointed nowhere so no runner can be found.
    user.WriteHive("machine.reg", "REGEDIT4\n");
    const std::string path = std::getenv("PATH");
    setenv("PATH", "/nowhere", 1);
    CSchedulerTask none;
    EXPECT_FALSE(none.OpenTask("Daily.vlj.job", job, true));
    // PATH is restored before the asserts, so later steps run with the real one whatever happens.
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(none.LastError().find("vellora-job register-programs"), std::string::npos) << none.LastError();
    // A refused OpenTask writes no task file.
    EXPECT_FALSE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job"));
}

// A task file that cannot be read never stops a job from being scheduled
// again, and what it held is kept beside the new one.
TEST_F(FileCrontab, ADamagedTaskIsKeptAsideWhenItsJobIsScheduledAgain) {
    const std::string job = user.Root() + "/Daily.vlj";
    const std::string file = CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job";
    auto tool = [&](std::vector<std::string> args) { return testsupport::RunProgram(VELLORA_JOB_TOOL, args); };
    ASSERT_EQ(tool({"new", job}).exitCode, 0);
    ASSERT_EQ(tool({"schedule", job, "daily@18:00"}).exitCode, 0);
    const std::string damaged = "# Vellora task\ntrigger=whenever\n";
    WriteFile(file, damaged);
    CSchedulerTask viewer;
    // A read-only open reports the damaged line and leaves the file as it found it.
    EXPECT_FALSE(viewer.OpenTask("Daily.vlj.job", job, false));
    EXPECT_NE(viewer.LastError().find("is damaged: line 2 is not understood: trigger=whenever"), std::string::npos)
        << viewer.LastError();
    EXPECT_EQ(ReadFile(file), damaged);

    auto run = tool({"schedule", job, "weekly:sat@09:00"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Scheduling again succeeds, moves the damaged file to ".damaged" and says so on stderr.
    EXPECT_NE(run.err.find("It was kept as " + file + ".damaged"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(file + ".damaged"), damaged);
    Task task;
    ASSERT_TRUE(LoadTask(file, task));
    ASSERT_EQ(task.triggers.size(), 1u);
    EXPECT_EQ(FormatTrigger(task.triggers[0]), "weekly:sat@09:00");
    ASSERT_EQ(Lines().size(), 1u);
    // Day-of-week field 6 is Saturday.
    EXPECT_EQ(Lines()[0].rfind("0 9 * * 6 ", 0), 0u) << Lines()[0];

    // Switched off while its task is damaged: its lines still go.
    WriteFile(file, damaged);
    // Turning scheduling off does not need to read the task: the lines and the file both go.
    run = tool({"schedule", job, "--off"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileCrontab, VelloraJobSchedulesAndTellsTheStatus) {
    setenv("LC_ALL", "C", 1);
    const std::string job = user.Root() + "/Daily.vlj";
    auto tool = [&](std::vector<std::string> args) { return testsupport::RunProgram(VELLORA_JOB_TOOL, args); };
    ASSERT_EQ(tool({"new", job}).exitCode, 0);
    // A trigger text that cannot be parsed exits with 2.
    EXPECT_EQ(tool({"schedule", job, "fortnightly@08:00"}).exitCode, 2);
    // Schedules that can never run are refused, and say why.
    for (const char* never : {"monthly:31:apr,jun@10:00", "once:2020-01-01@10:00", "monthly:30:feb@10:00"}) {
        const auto refused = tool({"schedule", job, never});
        EXPECT_EQ(refused.exitCode, 2) << never;
        EXPECT_NE(refused.err.find("has no run time from now on"), std::string::npos) << refused.err;
    }
    // Refused schedules never create the crontab.
    EXPECT_FALSE(fs::exists(table));
    // Another job of the same file name gets a task of its own by name.
    const std::string other = user.Root() + "/other/Daily.vlj";
    fs::create_directories(user.Root() + "/other");
    ASSERT_EQ(tool({"new", other}).exitCode, 0);
    ASSERT_EQ(tool({"schedule", job, "daily@07:00"}).exitCode, 0);
    auto taken = tool({"schedule", other, "daily@08:00"});
    // A second job with the same file name would take the same default task name, so it is refused
    // with exit 1 and pointed to --task.
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_NE(taken.err.find("--task NAME"), std::string::npos) << taken.err;
    // The given name gets ".job" added.
    ASSERT_EQ(tool({"schedule", other, "--task", "Daily other", "daily@08:00"}).exitCode, 0);
    EXPECT_NE(tool({"status", other}).out.find("Task: Daily other.job\n"), std::string::npos);
    ASSERT_EQ(tool({"schedule", other, "--off"}).exitCode, 0);
    ASSERT_EQ(tool({"schedule", job, "--off"}).exitCode, 0);
    auto run = tool({"schedule", job, "weekly:mon,tue,wed,thu,fri@18:00", "startup", "logon"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The weekly trigger and the start-up trigger each make a line; logon makes a desktop entry,
    // not a crontab line.
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0].rfind("0 18 * * 1,2,3,4,5 ", 0), 0u) << Lines()[0];
    EXPECT_NE(Lines()[0].find("'" + job + "' # vellora-task Daily.vlj.job"), std::string::npos) << Lines()[0];
    EXPECT_TRUE(fs::exists(LogonEntryPath("Daily.vlj.job")));
    EXPECT_NE(tool({"show", job}).out.find("\"m_strTaskName\":\"Daily.vlj.job\""), std::string::npos);

    run = tool({"status", job});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The start date as the status prints it under LC_ALL=C, taken from today, since the schedule
    // started now.
    const std::string start = [] {
        char text[16];
        const time_t now = time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        std::strftime(text, sizeof text, "%m/%d/%Y", &local);
        return std::string(text);
    }();
    EXPECT_EQ(run.out.rfind("Task: Daily.vlj.job\nStatus: Has not run !\nLast: Never\nNext: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nTrigger: At 18:00 every Mon, Tue, Wed, Thu, Fri of every week, starting " + start +
                           "\nTrigger: Run at system startup\nTrigger: Run at user logon\n"),
              std::string::npos)
        << run.out;

    run = tool({"schedule", job, "--off"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job"));
    EXPECT_FALSE(fs::exists(LogonEntryPath("Daily.vlj.job")));
    // With no task left, status prints only this line.
    EXPECT_EQ(tool({"status", job}).out, "Task: none\n");
    unsetenv("LC_ALL");
}

// Deleting a job takes its schedule with it: no crontab line or logon
// entry is left to fail every day, and the user's own lines stay.
TEST_F(FileCrontab, DeletingAJobDeletesItsSchedule) {
    const std::string job = user.Root() + "/Daily.vlj";
    auto tool = [&](std::vector<std::string> args) { return testsupport::RunProgram(VELLORA_JOB_TOOL, args); };
    ASSERT_EQ(tool({"new", job}).exitCode, 0);
    ASSERT_EQ(tool({"schedule", job, "daily@18:00", "logon"}).exitCode, 0);
    // A line of the user's own, which deleting the job must keep.
    WriteFile(table, "0 9 * * * the user's own\n" + ReadFile(table));
    ASSERT_EQ(Lines().size(), 2u);

    auto run = tool({"delete", job});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(job));
    // The job goes to the trash rather than being removed.
    EXPECT_TRUE(fs::exists(user.TrashFiles() + "/Daily.vlj"));
    EXPECT_FALSE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job"));
    EXPECT_FALSE(fs::exists(LogonEntryPath("Daily.vlj.job")));
    EXPECT_EQ(ReadFile(table), "0 9 * * * the user's own\n");
    // Deleting a job that no longer exists exits with 1.
    EXPECT_EQ(tool({"delete", job}).exitCode, 1);
}

// Status only reads: asked about a copy of the job (which names the same
// task) or about a damaged task, it leaves the crontab, the task and the
// job as they were.
TEST_F(FileCrontab, StatusWritesNothing) {
    const std::string job = user.Root() + "/Daily.vlj", copy = user.Root() + "/Copy.vlj";
    auto tool = [&](std::vector<std::string> args) { return testsupport::RunProgram(VELLORA_JOB_TOOL, args); };
    ASSERT_EQ(tool({"new", job}).exitCode, 0);
    ASSERT_EQ(tool({"schedule", job, "daily@18:00"}).exitCode, 0);
    // The copy names the same task, so a status on it must not take over or rewrite that task.
    fs::copy_file(job, copy);
    const std::string taskFile = CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job";
    // Snapshots of all three files, compared after each status run.
    const std::string crontab = ReadFile(table), task = ReadFile(taskFile), saved = ReadFile(copy);

    auto run = tool({"status", copy});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Task: Daily.vlj.job\nStatus: Has not run !\n", 0), 0u) << run.out;
    EXPECT_EQ(ReadFile(table), crontab);
    EXPECT_EQ(ReadFile(taskFile), task);
    EXPECT_EQ(ReadFile(copy), saved);

    // The last run's end is shown beside its time.
    Task ran;
    ASSERT_TRUE(LoadTask(taskFile, ran));
    std::tm local{};
    local.tm_year = 2026 - 1900, local.tm_mon = 11, local.tm_mday = 14, local.tm_hour = 18, local.tm_isdst = -1;
    ran.lastRun = std::mktime(&local);
    ran.lastResult = 1;
    ran.lastResultText = "Backup FAILED !!!";
    ASSERT_EQ(StoreTask(taskFile, ran), 0);
    run = tool({"status", job});
    // The last run's result text is shown in parentheses after its time.
    EXPECT_NE(run.out.find("\nLast: 2026-12-14 18:00 (Backup FAILED !!!)\n"), std::string::npos) << run.out;

    WriteFile(taskFile, "# Vellora task\ntrigger=whenever\n");
    run = tool({"status", job});
    // A damaged task gives exit 1, a short status on stdout, the detail on stderr, and still no
    // writes.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Task: Daily.vlj.job\nStatus: Error retrieving status!\n");
    EXPECT_NE(run.err.find("is damaged: line 2 is not understood: trigger=whenever."), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(taskFile), "# Vellora task\ntrigger=whenever\n");
    EXPECT_EQ(ReadFile(table), crontab);
}

}  // namespace

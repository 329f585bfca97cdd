#include "scheduling/MissedRuns.h"

#include "scheduling/SchedulerTask.h"
#include "platform/FileSystem.h"
#include "tests/support/CrontabInFile.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace scheduling;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

time_t Local(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

Task WithTrigger(const std::string& text, Date start) {
    Task task;
    Trigger t;
    EXPECT_TRUE(ParseTrigger(text, t)) << text;
    if (t.kind != Trigger::kOnce) t.start = start;
    task.triggers.push_back(t);
    return task;
}

}  // namespace

// Which due times count as missed: after the last run and after the
// triggers were set, and long enough ago that cron's own line would have
// started the run.
TEST(MissedRuns, ADueTimeIsMissedOnlyWhenNothingRanForIt) {
    const Date start{2026, 12, 1};
    const time_t evening = Local(2026, 12, 14, 18, 0);
    struct Case {
        const char* what;
        const char* trigger;
        time_t since, lastRun, now;
        std::optional<time_t> missed;
    } cases[] = {
        {"off all evening", "daily@18:00", Local(2026, 12, 1, 9, 0), Local(2026, 12, 13, 18, 0),
         Local(2026, 12, 14, 21, 0), evening},
        {"it ran", "daily@18:00", Local(2026, 12, 1, 9, 0), evening + 4, Local(2026, 12, 14, 21, 0), std::nullopt},
        {"cron may still start it", "daily@18:00", Local(2026, 12, 1, 9, 0), Local(2026, 12, 13, 18, 0), evening + 120,
         std::nullopt},
        {"scheduled after it was due", "daily@18:00", Local(2026, 12, 14, 19, 0), 0, Local(2026, 12, 14, 21, 0),
         std::nullopt},
        {"a once that passed while off", "once:2026-12-14@08:00", Local(2026, 12, 10, 9, 0), 0,
         Local(2026, 12, 14, 9, 30), Local(2026, 12, 14, 8, 0)},
        {"days off: the first one counts", "daily@18:00", Local(2026, 12, 1, 9, 0), Local(2026, 12, 10, 18, 0),
         Local(2026, 12, 14, 21, 0), Local(2026, 12, 11, 18, 0)},
        {"never scheduled with a time", "daily@18:00", 0, 0, Local(2026, 12, 14, 21, 0), std::nullopt},
        {"start-up only", "startup", Local(2026, 12, 1, 9, 0), 0, Local(2026, 12, 14, 21, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        Task task = WithTrigger(c.trigger, start);
        task.since = c.since;
        task.lastRun = c.lastRun;
        EXPECT_EQ(MissedDueTime(task, c.now), c.missed) << c.what;
    }
    Task off = WithTrigger("daily@18:00", start);
    off.since = Local(2026, 12, 1, 9, 0);
    off.flags |= kTaskFlagDisabled;
    EXPECT_EQ(MissedDueTime(off, Local(2026, 12, 14, 21, 0)), std::nullopt);

    Task task = WithTrigger("daily@18:00", start);
    task.since = Local(2026, 12, 1, 9, 0);
    EXPECT_EQ(DaysWithoutGoodRun(task, Local(2026, 12, 10, 10, 0)), 9);
    EXPECT_EQ(ReminderText("Daily Docs", task, 9), "Daily Docs: no good backup in 9 days");
    task.lastGoodRun = Local(2026, 12, 13, 18, 0);
    EXPECT_EQ(DaysWithoutGoodRun(task, Local(2026, 12, 14, 19, 0)), 1);
    EXPECT_EQ(ReminderText("Daily Docs", task, 9), "Daily Docs: last good backup 9 days ago");
}

namespace {

// A job scheduled through vellora-job against a crontab kept in a file, run
// by the real runner when the tick catches it up.
class Tick : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    testsupport::CrontabInFile crontab{user.Root(), GORVEX_PROGRAM};
    const std::string table = crontab.Table();
    std::string job, backup, taskFile;

    void SetUp() override {
        job = user.Root() + "/Daily Docs.vlj";
        backup = user.Root() + "/backup/Daily.velarc";
        WriteFile(user.Root() + "/data/a.txt", "a");
        ASSERT_EQ(Tool({"new", job}).exitCode, 0);
        ASSERT_EQ(Tool({"add", job, "6", user.Root() + "/data"}).exitCode, 0);
        ASSERT_EQ(Tool({"set", job, "m_strBackupFile=" + backup, "m_bVerify=0"}).exitCode, 0);
        ASSERT_EQ(Tool({"schedule", job, "daily@18:00"}).exitCode, 0);
        taskFile = CSchedulerTask::GetTasksFolder() + "/Daily Docs.vlj.job";
    }
    static testsupport::ProcessResult Tool(const std::vector<std::string>& args) {
        return testsupport::RunProgram(VELLORA_JOB_TOOL, args);
    }
    // The task as if it had been set up, and last run, `days` ago.
    void Age(int days, bool ran) {
        Task task;
        ASSERT_TRUE(LoadTask(taskFile, task));
        const time_t then = std::time(nullptr) - days * 86400 - 3600;
        task.since = then;
        task.triggers[0].start = LocalDate(then);
        task.lastRun = ran ? then : 0;
        task.lastGoodRun = task.lastRun;
        ASSERT_EQ(StoreTask(taskFile, task), 0);
    }
};

}  // namespace

TEST_F(Tick, TheTickIsInstalledWithTheFirstTaskAndGoesWithTheLast) {
    const std::string text = ReadFile(table);
    EXPECT_NE(text.find("\n*/5 * * * * "), std::string::npos) << text;
    EXPECT_NE(text.find("'" + std::string(VELLORA_JOB_TOOL) + "' run-missed # vellora-tick\n@reboot "),
              std::string::npos)
        << text;
    const std::string entry = ReadFile(TickLogonEntryPath());
    EXPECT_NE(entry.find("\nExec=\"" + std::string(VELLORA_JOB_TOOL) + "\" run-missed\n"), std::string::npos) << entry;
    ASSERT_EQ(Tool({"schedule", job, "--off"}).exitCode, 0);
    EXPECT_EQ(ReadFile(table), "");
    EXPECT_FALSE(fs::exists(TickLogonEntryPath()));
}

// A task set up two days ago whose runs were all missed (the computer was
// off) runs once at the next tick, and not again at the one after.
TEST_F(Tick, AMissedRunIsMadeOnceAtTheNextTick) {
    Age(2, false);
    auto tick = Tool({"run-missed"});
    EXPECT_EQ(tick.exitCode, 0) << tick.err;
    EXPECT_EQ(tick.out, "");
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", backup}).exitCode, 0);
    Task task;
    ASSERT_TRUE(LoadTask(taskFile, task));
    EXPECT_GT(task.lastRun, std::time(nullptr) - 120);
    EXPECT_EQ(task.lastResultText, "Backup Completed Successfully.");
    EXPECT_EQ(task.lastGoodRun, task.lastRun);

    fs::remove(backup);
    EXPECT_EQ(Tool({"run-missed"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(backup));

    // Switched off on the Settings page: missed runs stay missed.
    Age(2, true);
    ASSERT_TRUE(LoadTask(taskFile, task));
    task.flags |= kTaskFlagSkipMissedRuns;
    ASSERT_EQ(StoreTask(taskFile, task), 0);
    EXPECT_EQ(Tool({"run-missed"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(backup));
}

// A run that found no disk at its removable destination is made again at
// the first tick that finds the disk back.
TEST_F(Tick, ARunWithoutItsDiskIsMadeWhenTheDiskComesBack) {
    const std::string usb = user.Root() + "/media/usb", media = user.Root() + "/media.txt";
    WriteFile(media, usb + "\tremovable\tvfat\tBACKUP\n");
    setenv("VELLORA_MEDIA", media.c_str(), 1);
    struct MediaReset {
        ~MediaReset() { unsetenv("VELLORA_MEDIA"); }
    } mediaReset;
    ASSERT_EQ(Tool({"set", job, "m_strBackupFile=" + usb + "/Daily.velarc"}).exitCode, 0);
    setenv("VELLORA_TASK", "Daily Docs.vlj.job", 1);
    const auto run = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    unsetenv("VELLORA_TASK");
    EXPECT_EQ(run.exitCode, 1);
    Task task;
    ASSERT_TRUE(LoadTask(taskFile, task));
    EXPECT_TRUE(task.awaitingDisk);

    EXPECT_EQ(Tool({"run-missed"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(usb));
    fs::create_directories(usb);
    EXPECT_EQ(Tool({"run-missed"}).exitCode, 0);
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", usb + "/Daily.velarc"}).exitCode, 0);
    ASSERT_TRUE(LoadTask(taskFile, task));
    EXPECT_FALSE(task.awaitingDisk);
}

// No clean run for the settings' number of days: reminded once a day.
TEST_F(Tick, AJobWithoutAGoodBackupIsRemindedOnceADay) {
    Age(9, true);
    Task task;
    ASSERT_TRUE(LoadTask(taskFile, task));
    task.flags |= kTaskFlagSkipMissedRuns;
    ASSERT_EQ(StoreTask(taskFile, task), 0);
    std::vector<std::string> told;
    CatchUp catchUp;
    catchUp.runTask = RunTaskNow;
    catchUp.notify = [&](const std::string&, const std::string& text) { told.push_back(text); };
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    catchUp.Run(CSchedulerTask::GetTasksFolder(), settings);
    catchUp.Run(CSchedulerTask::GetTasksFolder(), settings);
    EXPECT_EQ(told, std::vector<std::string>{"Daily Docs: last good backup 9 days ago"});
    catchUp.now = [] { return std::time(nullptr) + 86400; };
    catchUp.Run(CSchedulerTask::GetTasksFolder(), settings);
    EXPECT_EQ(told.size(), 2u);
    settings.SetRemindAfterDays(0);
    catchUp.now = [] { return std::time(nullptr) + 2 * 86400; };
    catchUp.Run(CSchedulerTask::GetTasksFolder(), settings);
    EXPECT_EQ(told.size(), 2u);
}

// A user whose TZ keeps another time than the machine's, which cron keeps
// its times in: the task's times are left to the tick, which starts the run
// at the user's own wall-clock time, and the status shows that time.
TEST_F(Tick, AUserTimeZoneIsKeptByTheTick) {
    const time_t now = std::time(nullptr);
    std::tm machine{};
    localtime_r(&now, &machine);
    // A fixed zone with another offset than the machine's (no time-zone
    // data needed).
    const std::string zone = machine.tm_gmtoff == 14 * 3600 ? "VLT+12" : "VLT-14";
    setenv("TZ", zone.c_str(), 1);
    tzset();
    struct ZoneReset {
        ~ZoneReset() {
            unsetenv("TZ");
            tzset();
        }
    } zoneReset;
    const time_t due = now - 120;
    std::tm local{};
    localtime_r(&due, &local);
    char trigger[32];
    std::snprintf(trigger, sizeof trigger, "daily@%02d:%02d", local.tm_hour, local.tm_min);
    ASSERT_EQ(Tool({"schedule", job, trigger}).exitCode, 0);

    Task task;
    ASSERT_TRUE(LoadTask(taskFile, task));
    EXPECT_EQ(task.zone, zone);
    const std::string text = ReadFile(table);
    EXPECT_EQ(text.find("# vellora-task"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("* * * * * ", 0), 0u) << text;

    // Set up three minutes ago: only the run due two minutes ago, which no
    // cron line starts, is the tick's to make.
    task.since = now - 180;
    task.triggers[0].start = LocalDate(task.since);
    ASSERT_EQ(StoreTask(taskFile, task), 0);
    EXPECT_EQ(Tool({"run-missed"}).exitCode, 0);
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", backup}).exitCode, 0);
    char next[32];
    const time_t tomorrow = due + 86400;
    localtime_r(&tomorrow, &local);
    std::strftime(next, sizeof next, "Next: %Y-%m-%d %H:%M\n", &local);
    const auto status = Tool({"status", job});
    EXPECT_NE(status.out.find(next), std::string::npos) << status.out;

    // Back in the machine's zone, cron keeps the times again.
    unsetenv("TZ");
    ASSERT_EQ(Tool({"schedule", job, "daily@18:00"}).exitCode, 0);
    EXPECT_NE(ReadFile(table).find("0 18 * * * "), std::string::npos);
    EXPECT_NE(ReadFile(table).find("\n*/5 * * * * "), std::string::npos);
}

/*
 * Tests the backup runner from several sides: the coloured status field and the tray icon on their
 * own, the progress window driving a real run in this process, and the gorvex program started as a
 * child process. The child runs cover headless use, a simulated display, cron-like task variables,
 * and a private D-Bus session with a fake notification service. The RunnerRun fixture gives each
 * test an isolated user with a small data tree and a Daily.vlj job made through the job tool, so
 * tests can inspect the archive, log and task files a run writes. Child runs are judged by exit
 * code (0 clean, 1 warnings or abort, 2 when the job cannot be run), by standard error, and by
 * letting unzip test the archive.
 */
#include "runner/ColorStatic.h"
#include "runner/RunnerWindow.h"
#include "platform/SessionBus.h"
#include "desktop/Skin.h"
#include "runner/TrayIcon.h"
#include "scheduling/SchedulerTask.h"
#include "jobmodel/SettingsRegistry.h"
#include "logbook/LogContent.h"

#include "platform/FileSystem.h"
#include "platform/Instances.h"
#include "tests/support/Bytes.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>
#include <QToolBar>

#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

using namespace runner;
using platform::BusCall;
using platform::CallOnBus;
using testsupport::IsolatedUser;

// Colour and weight follow only a change of text. Repeating "Zipping Files..." with code 1 and
// bold keeps code 0's colour and normal weight, while a new text takes the new code's colour and
// weight.
TEST(ColorStatic, SameTextKeepsItsColourAndWeight) {
    CColorStatic field;
    field.SetText("Zipping Files...", 0, false);
    EXPECT_EQ(field.TextColour(), ColourForCode(0));
    field.SetText("Zipping Files...", 1, true);
    EXPECT_EQ(field.TextColour(), ColourForCode(0));
    EXPECT_FALSE(field.Bold());
    // A new text with code 1 gives dark red (180,0,0) and bold; codes 2 and 3 are pinned to green
    // and blue below.
    field.SetText("Backup FAILED !!!", 1, true);
    EXPECT_EQ(field.TextColour(), QColor(180, 0, 0));
    EXPECT_TRUE(field.Bold());
    EXPECT_EQ(ColourForCode(2), QColor(0, 180, 0));
    EXPECT_EQ(ColourForCode(3), QColor(0, 0, 180));
}

// A new tray starts in the running state with no error. While its window is hidden the menu offers
// Restore; once the window is shown that entry is dropped, and the empty string stands for a
// separator.
TEST(TrayIcon, StatesTooltipsAndMenu) {
    QWidget window;
    CTrayIcon tray("Daily.vlj", &window);
    EXPECT_EQ(tray.IconId(), kIconRunning);
    EXPECT_EQ(tray.ToolTip(), "Daily.vlj: Backup in progress, No Errors");
    EXPECT_EQ(tray.MenuEntries(), (QStringList{"&Restore", "E&xit", "", "&About"}));
    window.show();
    EXPECT_EQ(tray.MenuEntries(), (QStringList{"E&xit", "", "&About"}));
    // SetError switches both the icon and the tooltip's error half while the run is still in
    // progress.
    tray.SetError();
    EXPECT_EQ(tray.IconId(), kIconError);
    EXPECT_EQ(tray.ToolTip(), "Daily.vlj: Backup in progress, ERROR !!!");
    tray.SetFinished();
    EXPECT_EQ(tray.IconId(), kIconError);  // the error flag is never cleared
    EXPECT_EQ(tray.ToolTip(), "Daily.vlj: Backup Finished, ERROR !!!");

    // A null window is accepted; without an error, SetFinished gives the finished icon.
    CTrayIcon clean("Weekly.vlj", nullptr);
    clean.SetFinished();
    EXPECT_EQ(clean.IconId(), kIconFinished);
    EXPECT_EQ(clean.ToolTip(), "Weekly.vlj: Backup Finished, No Errors");

    // 120 such characters take 240 UTF-8 bytes, so the tooltip must be cut to at most 127 bytes.
    // The cut text is still a prefix of the name, so the ": Backup ..." part is lost entirely.
    const QString longName = QString(120, QChar(0xE9)) + ".vlj";  // two bytes each
    CTrayIcon cut(longName, nullptr);
    EXPECT_LE(cut.ToolTip().toUtf8().size(), 127);
    EXPECT_TRUE(longName.startsWith(cut.ToolTip()));
    // Balloon text of 300 characters is cut to 255 and a title of 80 to 63, whatever the timeout
    // and icon arguments.
    cut.ShowBalloon(QString(300, 'x'), QString(80, 'y'), 10, 1);
    EXPECT_EQ(cut.LastBalloonText().size(), 255);
    EXPECT_EQ(cut.LastBalloonTitle().size(), 63);
}

namespace {

// Shared setup for every test that runs a real backup. Each test gets its own isolated user,
// recorded message boxes, and a ready-made Daily.vlj job over a small data folder.
class RunnerRun : public ::testing::Test {
protected:
    IsolatedUser user;
    testsupport::InstalledMessages messages;
    std::string data, job;

    // The data holds one small text file and one 300000-byte file. The job is created, given the
    // data folder, and then given its archive path and description by separate tool calls, each of
    // which must exit 0.
    void SetUp() override {
        data = user.Root() + "/data";
        testsupport::WriteFile(data + "/letters/ann.txt", "Dear Ann,\n");
        testsupport::WriteFile(data + "/photo.raw", std::string(300000, 'p'));
        job = user.Root() + "/Daily.vlj";
        ASSERT_EQ(Tool({"new", job}).exitCode, 0);
        ASSERT_EQ(Tool({"add", job, "6", data}).exitCode, 0);
        // The description contains an apostrophe; later tests expect it unchanged in window text
        // and notification bodies.
        ASSERT_EQ(Tool({"set", job, "m_strBackupFile=" + user.Root() + "/backup/Daily.velarc",
                        "m_strDescription=Ann's letters"})
                      .exitCode,
                  0);
    }
    // Runs the job tool built beside the tests, whose path comes from the VELLORA_JOB_TOOL
    // definition, and returns its exit code and output.
    static testsupport::ProcessResult Tool(const std::vector<std::string>& args) {
        return testsupport::RunProgram(VELLORA_JOB_TOOL, args);
    }
};

}  // namespace

// Runs a backup inside this process and checks the window before and after. StartBackup returns
// only when the run has ended, so the finished state can be checked right after it.
TEST_F(RunnerRun, WindowShowsTheRunAndItsEnd) {
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    RunnerWindow window(doc, settings);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Daily.vlj - Vellora");
    EXPECT_EQ(window.View()->m_job->FullText(), "Daily.vlj");
    EXPECT_EQ(window.View()->m_description->FullText(), "Ann's letters");
    // The job name is shown in blue, the colour ColourForCode(3) gives.
    EXPECT_EQ(window.View()->m_job->TextColour(), QColor(0, 0, 180));
    // View Log and Close stay disabled until a run has ended.
    EXPECT_FALSE(window.m_viewLog->isEnabled());
    EXPECT_FALSE(window.View()->m_close->isEnabled());

    window.StartBackup();
    EXPECT_EQ(window.View()->m_status->FullText(), "Backup Completed Successfully.");
    EXPECT_EQ(window.View()->m_status->TextColour(), QColor(0, 0, 180));
    // After a successful run the status is blue, the bar reads 100, and the current-file field is
    // cleared.
    EXPECT_EQ(window.View()->m_zipProgress->value(), 100);
    EXPECT_EQ(window.View()->m_file->FullText(), "");  // no file is processed any more
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(window.m_viewLog->isEnabled());
    EXPECT_TRUE(window.View()->m_close->isEnabled());
    EXPECT_EQ(window.Tray().IconId(), kIconFinished);
    // unzip -tq tests every entry of the archive quietly and exits 0 only if all of them are good.
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", user.Root() + "/backup/Daily.velarc"}).exitCode, 0);

    // Saves an image of the finished window into the folder given by SCREENSHOT_DIR.
    std::filesystem::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(window.grab().save(SCREENSHOT_DIR "/progress-window.png"));
}

TEST_F(RunnerRun, HeadlessRunsReportByExitStatus) {
    // Off a terminal (as under cron) a good run says nothing at all, and a
    // run that is not good says so on standard error.
    auto ok = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    // A clean run prints nothing on standard output and exits 0.
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", user.Root() + "/backup/Daily.velarc"}).exitCode, 0);

    // With the data folder gone, the job's item is missing, which ends the run with warnings: exit
    // 1, a status line and job and log lines on standard error.
    std::filesystem::remove_all(data);
    auto warned = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    EXPECT_EQ(warned.exitCode, 1);
    EXPECT_EQ(warned.out, "");
    // rfind with position 0 checks that standard error starts with this text.
    EXPECT_EQ(warned.err.rfind("Backup COMPLETED, Some FILE WARNINGS Occurred !!!\nJob: ", 0), 0u) << warned.err;
    EXPECT_NE(warned.err.find("\nLog: "), std::string::npos);

    // Exit 2 covers three cases: a job file that does not exist, a file that is not a job (here
    // the archive itself), and no argument at all.
    EXPECT_EQ(testsupport::RunProgram(GORVEX_PROGRAM, {user.Root() + "/missing.vlj"}).exitCode, 2);
    auto backupFile = testsupport::RunProgram(GORVEX_PROGRAM, {user.Root() + "/backup/Daily.velarc"});
    EXPECT_EQ(backupFile.exitCode, 2);
    EXPECT_NE(backupFile.err.find("is not a recognised file type !!"), std::string::npos);
    auto none = testsupport::RunProgram(GORVEX_PROGRAM, {});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("Cannot run Backup!!! - No Backup file defined"), std::string::npos);
}

// A runner killed outright left its instance entry, lock and socket: the
// next runner clears them, and keeps those of live programs.
TEST_F(RunnerRun, ARunnerClearsTheEntriesOfKilledOnes) {
    const std::string folder = platform::InstancesFolder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    // Starting `true` and waiting for it to end gives a process id that no longer runs, to stand
    // for a killed runner.
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForFinished());
    const auto dead = std::to_string(gone.processId());
    // The socket name is built from the user id and the dead process id, and the file is made in
    // the temp folder.
    const std::string socket = "vellora-" + std::to_string(::getuid()) + "-" + dead;
    // An instance entry holds four lines: a program title, a window title, the process id and the
    // socket name.
    testsupport::WriteFile(folder + "/" + dead + ".instance", "Run Backup\nDaily.vlj - Vellora\n" + dead + "\n" + socket + "\n");
    testsupport::WriteFile(folder + "/" + dead + ".lock", "");
    testsupport::WriteFile(platform::GetWindowsTempFolder() + "/" + socket, "");
    // This test program itself stands for a live one.
    const auto live = std::to_string(::getpid());
    // The live entry names no socket, and it must survive the runner's cleanup because its process
    // is running.
    testsupport::WriteFile(folder + "/" + live + ".instance", "Vellora\nWeekly.vlj - Vellora\n" + live + "\nnone\n");

    auto run = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(platform::PathExists(folder + "/" + dead + ".instance"));
    EXPECT_FALSE(platform::PathExists(folder + "/" + dead + ".lock"));
    EXPECT_FALSE(platform::PathExists(platform::GetWindowsTempFolder() + "/" + socket));
    EXPECT_TRUE(platform::PathExists(folder + "/" + live + ".instance"));
    // Removed by hand, since no runner would clear an entry whose process is alive.
    std::filesystem::remove(folder + "/" + live + ".instance");
}

// What cron's `timeout` sends at a run's time limit ends the run as an
// Abort does: the log says so, the exit status says so, and the backup that
// was being written leaves nothing behind.
TEST_F(RunnerRun, SigtermEndsAHeadlessRunAsAnAbort) {
    // 48 files of 4 MiB each (192 MiB in all), each filled with pseudo-random bytes from its own
    // seed. This keeps the run busy well past the 300 ms wait.
    for (int i = 0; i < 48; ++i)
        testsupport::WriteFile(data + "/big/" + std::to_string(i) + ".bin", testsupport::Noise(4 << 20, 0x2545F4914F6CDD1Dull + i));
    QProcess runner;
    runner.start(GORVEX_PROGRAM, {QString::fromStdString(job)});
    ASSERT_TRUE(runner.waitForStarted());
    // If the run were already over, the signal would test nothing, hence the check that it is
    // still running.
    QTest::qWait(300);
    ASSERT_EQ(runner.state(), QProcess::Running) << "the run ended before it could be stopped";
    // terminate sends SIGTERM. A normal exit with code 1 shows the runner caught the signal and
    // ended the run itself instead of dying from it.
    runner.terminate();
    ASSERT_TRUE(runner.waitForFinished(10000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 1);
    EXPECT_TRUE(runner.readAllStandardError().startsWith("Backup ABORTED !!!\n"));
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    // The log is named after the job with an .rtf extension and kept in the settings' log folder.
    const std::string log = testsupport::ReadFile(settings.GetLogFolder() + "/Daily.rtf");
    EXPECT_NE(log.find("Backup ABORTED !!!"), std::string::npos);
    // The lock stays between runs, as after every run; nothing else may.
    for (const auto& e : std::filesystem::directory_iterator(user.Root() + "/backup"))
        if (e.path().filename() != ".Daily.velarc.lock") ADD_FAILURE() << "left behind: " << e.path();
}

// With a display the run is handed to the window program beside the
// runner; without that program it still runs, without a window, and says so.
TEST_F(RunnerRun, WithADisplayTheWindowProgramRunsTheBackup) {
    // Qt's minimal platform stands in for a display no test has.
    struct Display {
        // While alive, this sets DISPLAY and Qt's minimal platform for the child processes. It
        // puts both variables back afterwards, even when an assertion ends the test early.
        const std::pair<const char*, const char*> set[2] = {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "minimal"}};
        std::vector<std::optional<std::string>> saved;
        Display() {
            for (const auto& [name, value] : set) {
                const char* was = std::getenv(name);
                // nullopt marks a variable that was absent, so the destructor unsets it instead of
                // setting it to an empty value.
                saved.push_back(was ? std::optional<std::string>(was) : std::nullopt);
                setenv(name, value, 1);
            }
        }
        ~Display() {
            for (size_t i = 0; i < saved.size(); ++i)
                saved[i] ? setenv(set[i].first, saved[i]->c_str(), 1) : unsetenv(set[i].first);
        }
    } display;
    // With "Close Backup Windows" set, the window program closes after the run, so the child
    // process can end without anyone touching it.
    jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()).SetCloseBackupWindows(1);
    const std::string backup = user.Root() + "/backup/Daily.velarc";

    // The runner hands the run to gorvex-window in its own folder; when that works, no warning
    // appears on standard error.
    const auto windowed = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    EXPECT_EQ(windowed.exitCode, 0) << windowed.err;
    EXPECT_EQ(windowed.err.find("no window can be shown"), std::string::npos) << windowed.err;
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", backup}).exitCode, 0);

    std::filesystem::remove(backup);
    // A copy of gorvex in a folder without gorvex-window makes that handover fail. The warning
    // names the exact path tried, and the backup is still made.
    const std::string alone = user.Root() + "/bin/gorvex";
    std::filesystem::create_directories(user.Root() + "/bin");
    std::filesystem::copy_file(GORVEX_PROGRAM, alone);
    const auto headless = testsupport::RunProgram(alone, {job});
    EXPECT_EQ(headless.exitCode, 0) << headless.err;
    EXPECT_EQ(headless.err, "gorvex: no window can be shown (" + user.Root() +
                                "/bin/gorvex-window: No such file or directory); the backup runs without one\n");
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", backup}).exitCode, 0);
}

// Started by its task's crontab line: due today or not, and its run
// recorded in the task file.
TEST_F(RunnerRun, AScheduledRunRecordsItselfInItsTask) {
    // The task file is named after the job with a .job suffix in the tasks folder.
    const std::string taskFile = scheduling::CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job";
    scheduling::Task task;
    scheduling::Trigger today, otherDay;
    const scheduling::Date date = scheduling::LocalDate(std::time(nullptr));
    // The two triggers differ only in their start date. Index 0 begins next New Year and is not
    // due; index 1 begins today.
    ASSERT_TRUE(scheduling::ParseTrigger("daily@18:00", today));
    today.start = date;
    otherDay = today;
    otherDay.start = {date.year + 1, 1, 1};  // not begun yet
    task.triggers = {otherDay, today};
    std::filesystem::create_directories(scheduling::CSchedulerTask::GetTasksFolder());
    ASSERT_EQ(scheduling::StoreTask(taskFile, task), 0);
    // VELLORA_TASK names the task file and VELLORA_TRIGGER picks a trigger by index. With index 0
    // the run exits 0 and makes no archive.
    setenv("VELLORA_TASK", "Daily.vlj.job", 1);
    setenv("VELLORA_TRIGGER", "0", 1);
    const auto notDue = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    EXPECT_EQ(notDue.exitCode, 0) << notDue.err;
    EXPECT_FALSE(std::filesystem::exists(user.Root() + "/backup/Daily.velarc"));
    setenv("VELLORA_TRIGGER", "1", 1);
    // Taken before the due run so that the recorded lastRun can be checked as falling at or after
    // it.
    const time_t before = std::time(nullptr);
    const auto due = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    unsetenv("VELLORA_TASK");
    unsetenv("VELLORA_TRIGGER");
    EXPECT_EQ(due.exitCode, 0) << due.err;
    EXPECT_EQ(due.out + due.err, "");
    EXPECT_TRUE(std::filesystem::exists(user.Root() + "/backup/Daily.velarc"));
    ASSERT_TRUE(scheduling::LoadTask(taskFile, task));
    EXPECT_GE(task.lastRun, before);
    EXPECT_EQ(task.lastResult, 0);
    // After a due run the task records its time and result 0, holds no running process id, and
    // reads as ready.
    EXPECT_EQ(task.runningPid, 0);
    EXPECT_EQ(scheduling::TaskStatusAt(task, std::time(nullptr)), scheduling::kStatusReady);
}

// A notification service of our own on a private session bus: it records
// what it is sent and answers as a desktop's does.
class FakeNotifications : public QDBusVirtualObject {
public:
    // The argument list of each Notify call, in arrival order. By the notification spec, index 0
    // is the application name, 2 the icon, 3 the summary and 4 the body.
    std::vector<QList<QVariant>> received;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Any other member returns false, which leaves the message unhandled by this object.
        if (message.member() != "Notify") return false;
        received.push_back(message.arguments());
        // The reply carries the count so far as the notification id, so ids start at 1 and differ
        // for each call.
        connection.send(message.createReply(QVariant::fromValue(uint(received.size()))));
        return true;
    }
    // Introspection data is empty; callers here send Notify without asking for it.
    QString introspect(const QString&) const override { return {}; }
};

// A session bus of the test's own in the user's runtime folder, where
// cron-started runs find it, with a notification service on it.
struct PrivateDesktop {
    QProcess daemon;
    // A named connection, so it can be dropped by name in the destructor and between connection
    // attempts.
    QDBusConnection bus{"desktop"};
    FakeNotifications notifications;
    // Starts a session bus listening on runtime/bus and puts the notification service on it. Every
    // setup step checks with EXPECT, so the test still goes on if one fails.
    explicit PrivateDesktop(const std::string& runtime) {
        const std::string socket = runtime + "/bus";
        std::filesystem::create_directories(runtime);
        // --nofork keeps the daemon as this QProcess's child, so terminate in the destructor stops
        // it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + QString::fromStdString(socket)});
        EXPECT_TRUE(daemon.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(socket); }, 10000));
        // The socket's file appears a moment before the daemon listens on it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Qt returns an existing connection of the same name, so a failed attempt is
                // disconnected first to let the next try make a fresh one.
                bus = QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(socket), "desktop");
                if (!bus.isConnected()) QDBusConnection::disconnectFromBus("desktop");
                return bus.isConnected();
            },
            10000));
        // Both the object path and the well-known service name must be registered for a Notify
        // call to reach handleMessage.
        EXPECT_TRUE(bus.registerVirtualObject("/org/freedesktop/Notifications", &notifications));
        EXPECT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    }
    ~PrivateDesktop() {
        bus.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("desktop");
        daemon.terminate();
        daemon.waitForFinished();
    }
    // Runs gorvex as cron would, while the test's loop answers its calls.
    static int Run(const std::string& job) {
        // Removing DBUS_SESSION_BUS_ADDRESS leaves the child only the runtime folder to find the
        // bus, as for a cron-started run.
        QProcess runner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        runner.setProcessEnvironment(environment);
        runner.start(GORVEX_PROGRAM, {QString::fromStdString(job)});
        // qWaitFor spins this process's event loop, so the fake service answers the child's calls
        // while it runs. A blocking waitForFinished would leave them unanswered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return runner.state() == QProcess::NotRunning; }, 60000));
        return runner.exitCode();
    }
    QString Title(size_t i) const { return notifications.received.at(i).at(3).toString(); }
    QString Body(size_t i) const { return notifications.received.at(i).at(4).toString(); }
};

// With balloon tips on, each run sends two notifications, one at the start and one at the end. The
// body is the job name, a colon, two spaces and the description.
TEST_F(RunnerRun, ARunWithoutWindowsSendsItsBalloonsToTheDesktop) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is installed by scripts/setup.sh";
    PrivateDesktop desktop(user.RuntimeDir());
    const auto& received = desktop.notifications.received;
    jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
    settings.SetShowBalloonTips(1);
    EXPECT_EQ(desktop.Run(job), 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].at(0).toString(), "Vellora");
    EXPECT_EQ(desktop.Title(0), "Backup starting");
    EXPECT_EQ(desktop.Body(0), "Daily.vlj:  Ann's letters");
    EXPECT_EQ(desktop.Title(1), "Backup Finished Successfully");
    // The finishing notification's icon tells the outcome: information after a clean run, error
    // after one with warnings.
    EXPECT_EQ(received[1].at(2).toString(), "dialog-information");

    // Without data the run ends with warnings and exit 1, and two more notifications arrive.
    std::filesystem::remove_all(data);
    EXPECT_EQ(desktop.Run(job), 1);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(desktop.Title(3), "Backup Finished with Errors!");
    EXPECT_EQ(received[3].at(2).toString(), "dialog-error");

    // With balloon tips off, a clean run adds nothing.
    settings.SetShowBalloonTips(0);
    desktop.Run(job);
    EXPECT_EQ(received.size(), 4u);
}

// Balloons off, as they are by default: a scheduled run that is not clean,
// a task that cannot be read and a job that is gone still reach the user.
TEST_F(RunnerRun, AScheduledRunIsNeverSilentAboutWhatWentWrong) {
    // Balloon tips are off and the task has one trigger starting today. Only VELLORA_TASK is set,
    // so every run below is treated as started by that task.
    if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is installed by scripts/setup.sh";
    PrivateDesktop desktop(user.RuntimeDir());
    const auto& received = desktop.notifications.received;
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    settings.SetShowBalloonTips(0);
    const std::string taskFile = scheduling::CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job";
    scheduling::Task task;
    ASSERT_TRUE(scheduling::ParseTrigger("daily@18:00", task.triggers.emplace_back()));
    task.triggers[0].start = scheduling::LocalDate(std::time(nullptr));
    std::filesystem::create_directories(scheduling::CSchedulerTask::GetTasksFolder());
    ASSERT_EQ(scheduling::StoreTask(taskFile, task), 0);
    setenv("VELLORA_TASK", "Daily.vlj.job", 1);
    // Unsets VELLORA_TASK however the test ends, including an early return from a failed ASSERT.
    struct TaskReset {
        ~TaskReset() { unsetenv("VELLORA_TASK"); }
    } taskReset;

    // A clean scheduled run with balloons off sends nothing.
    EXPECT_EQ(desktop.Run(job), 0);
    EXPECT_EQ(received.size(), 0u);
    // Moving the data away for one run gives warnings. It is moved back before any assertion can
    // stop the test, so later runs have their data.
    std::filesystem::rename(data, data + ".away");
    EXPECT_EQ(desktop.Run(job), 1);
    std::filesystem::rename(data + ".away", data);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(desktop.Title(0), "Backup Finished with Errors!");
    ASSERT_TRUE(scheduling::LoadTask(taskFile, task));
    // The one notification's body repeats the result text the run stored in its task file.
    EXPECT_EQ(desktop.Body(0), "Daily.vlj:  " + QString::fromStdString(task.lastResultText));
    EXPECT_EQ(task.lastResultText.rfind("Backup COMPLETED, Some FILE", 0), 0u) << task.lastResultText;
    EXPECT_EQ(task.lastResult, 1);

    // A task file this version cannot read: the backup is still made, and
    // the log and the desktop say the task needs saving again.
    const std::string damaged = "# Vellora task\ntrigger=fortnightly\n";
    // The second line holds a trigger the parser cannot read. The run still makes the backup and
    // exits 0, and it says why in the log and in one notification.
    testsupport::WriteFile(taskFile, damaged);
    EXPECT_EQ(desktop.Run(job), 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(desktop.Title(1), "Scheduled backup: Daily.vlj");
    EXPECT_TRUE(desktop.Body(1).contains("could not be read (line 2 is not understood: trigger=fortnightly)"))
        << desktop.Body(1).toStdString();
    std::string log, kept;
    ASSERT_EQ(platform::ReadWholeFile(logbook::BackupLogPath(settings.GetLogFolder(), job), log), 0);
    EXPECT_NE(log.find("could not be read"), std::string::npos);
    ASSERT_EQ(platform::ReadWholeFile(taskFile, kept), 0);
    // The unreadable task file is left exactly as it was, not rewritten.
    EXPECT_EQ(kept, damaged);

    // A job that is gone is told once, not at every firing of its line.
    std::filesystem::rename(job, job + ".moved");
    // Two firings with the job gone both exit 2, yet only one notification is added.
    for (int day = 0; day < 2; ++day) EXPECT_EQ(desktop.Run(job), 2);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(desktop.Title(2), "Scheduled backup not run");
    EXPECT_TRUE(desktop.Body(2).contains(QString::fromStdString(job))) << desktop.Body(2).toStdString();
    std::filesystem::rename(job + ".moved", job);
    // A good run in between resets this, so the next run with the job gone notifies again, giving
    // five in all.
    EXPECT_EQ(desktop.Run(job), 0);
    std::filesystem::rename(job, job + ".moved");
    EXPECT_EQ(desktop.Run(job), 2);
    EXPECT_EQ(received.size(), 5u);  // the damaged task's note, and the job gone once more
}

// The runner speaks to the bus itself: replies and errors told apart, the
// abstract and escaped addresses the bus may give, no bus at all.
TEST(SessionBus, CallsGetRepliesAndErrorsFromARealBus) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is installed by scripts/setup.sh";
    IsolatedUser user;
    // --print-address makes the daemon write the address it listens on as its first output line,
    // which is returned once it can be read.
    auto startBus = [](QProcess& daemon, const QString& listen) {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address", "--address=" + listen});
        EXPECT_TRUE(daemon.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 10000));
        return daemon.readLine().trimmed().toStdString();
    };
    // GetId is answered by the bus daemon itself and takes no arguments. The second call goes to a
    // service that is not on the bus and must come back as an error, so CallOnBus returns false.
    const BusCall getId{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", "", {}};
    BusCall missing{"org.example.Missing", "/org/example", "org.example.Missing", "Nothing", "s", {}};
    missing.arguments.String("anything");

    QProcess abstract, escaped;
    const std::string abstractAddress =
        startBus(abstract, "unix:abstract=/tmp/vellora-bus-" + QString::number(QCoreApplication::applicationPid()));
    // A space in the folder name comes back escaped as %20 in the printed address, which CallOnBus
    // must unescape.
    const std::string escapedAddress = startBus(escaped, "unix:path=" + QString::fromStdString(user.Root()) + "/my%20bus");
    EXPECT_NE(escapedAddress.find("%20"), std::string::npos) << escapedAddress;
    // The third address is a list whose first entry is a tcp entry with no port, so the call has
    // to succeed through the abstract entry after the semicolon.
    for (const std::string& address : {abstractAddress, escapedAddress, "tcp:host=localhost;" + abstractAddress}) {
        EXPECT_TRUE(CallOnBus(address, getId, 2000)) << address;
        EXPECT_FALSE(CallOnBus(address, missing, 2000)) << address;
    }
    // An empty address, a socket path that does not exist, and an unreachable tcp host all give
    // false within the timeout.
    for (const std::string& nowhere : {std::string(), "unix:path=" + user.Root() + "/none", std::string("tcp:host=x")})
        EXPECT_FALSE(CallOnBus(nowhere, getId, 2000)) << nowhere;
    for (QProcess* daemon : {&abstract, &escaped}) {
        daemon->terminate();
        daemon->waitForFinished();
    }
}

TEST_F(RunnerRun, ARuntimeFolderThatCannotBeUsedIsExplainedAndNeverNoise) {
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    // Unset, as under cron: a private folder of our own, and no complaint.
    unsetenv("XDG_RUNTIME_DIR");
    auto quiet = testsupport::RunProgram(GORVEX_PROGRAM, {job});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("XDG_RUNTIME_DIR"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out.find("XDG_RUNTIME_DIR"), std::string::npos) << quiet.out;
    // Three unusable runtime folders with the reason each must produce: a plain file, a path below
    // a plain file, and a folder open to all users.
    const struct {
        std::string runtime;
        const char* why;
    } cases[] = {{user.Root() + "/run-is-a-file", "it is not a folder"},
                 {user.Root() + "/run-is-a-file/below", "Not a directory"},
                 {user.Root() + "/shared-run", "others may write to it"}};
    testsupport::WriteFile(user.Root() + "/run-is-a-file", "");
    std::filesystem::create_directories(user.Root() + "/shared-run");
    // perms::all gives mode 0777, so other users may write to the folder.
    std::filesystem::permissions(user.Root() + "/shared-run", std::filesystem::perms::all);
    // Without a display nothing needs the folder: the backup is made, and
    // standard error says it could not be registered.
    for (const auto& c : cases) {
        setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        // The backup folder is removed each time, so every case's unzip check tests an archive
        // that case made.
        std::filesystem::remove_all(user.Root() + "/backup");
        auto unregistered = testsupport::RunProgram(GORVEX_PROGRAM, {job});
        EXPECT_EQ(unregistered.exitCode, 0) << c.runtime << unregistered.err;
        // Each case gives exactly two lines on standard error, the folder's problem and then the
        // note that the run is not registered, and the backup still ends with exit 0.
        EXPECT_EQ(unregistered.err, "gorvex: the runtime folder " + c.runtime + " cannot be used: " + c.why +
                                        "\ngorvex: the backup runs without registering: the editor cannot see it "
                                        "running\n");
        EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", user.Root() + "/backup/Daily.velarc"}).exitCode, 0);
    }
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// ApplySkin keeps values 1 and 3 and turns a missing value, 0 or 7 into 2. It writes the value it
// applied back to the registry, as the query after each case shows.
TEST(Skin, UnknownValuesBecomeTheDefaultLook) {
    IsolatedUser user;
    const char* key = "Software\\Vellora Ltd.\\Vellora\\Vellora\\Settings";
    struct Case {
        int stored;  // -1: missing
        int applied;
    } cases[] = {{-1, 2}, {7, 2}, {0, 2}, {1, 1}, {3, 3}};
    // Cases share the registry in order, so the missing case must come first, before any value has
    // been stored.
    for (const auto& c : cases) {
        if (c.stored >= 0)
            platform::registry::SetValue(platform::registry::Hive::CurrentUser, key, "Skin",
                                         platform::RegValue::DWord(static_cast<uint32_t>(c.stored)));
        EXPECT_EQ(desktop::ApplySkin(), c.applied) << c.stored;
        platform::RegValue value;
        ASSERT_EQ(platform::registry::QueryValue(platform::registry::Hive::CurrentUser, key, "Skin", value), 0);
        EXPECT_EQ(value, platform::RegValue::DWord(static_cast<uint32_t>(c.applied))) << c.stored;
    }
}

// Empty strings in the toolbar list stand for separators. Restore is disabled only before the run,
// and every action has an icon.
TEST_F(RunnerRun, CommandsAndCloseAfterRun) {
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    settings.SetCloseBackupWindows(1);
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    RunnerWindow window(doc, settings);
    window.show();
    EXPECT_EQ(window.ToolbarTexts(),
              (QStringList{"Edit Job", "Restore", "Explore", "", "View Log", "", "About", "", "Abort"}));
    EXPECT_EQ(window.m_editJob->statusTip(), "Edit this backup job");
    EXPECT_TRUE(window.m_editJob->isEnabled());
    EXPECT_TRUE(window.m_explore->isEnabled());
    EXPECT_TRUE(window.m_abort->isEnabled());
    EXPECT_FALSE(window.m_restore->isEnabled());
    for (QAction* a : {window.m_editJob, window.m_restore, window.m_explore, window.m_viewLog, window.m_about,
                       window.m_abort})
        EXPECT_FALSE(a->icon().isNull()) << a->iconText().toStdString();
    window.StartBackup();
    // Edit Job, Explore and Abort stay enabled throughout; Restore joins them.
    for (QAction* a : {window.m_editJob, window.m_explore, window.m_abort, window.m_restore})
        EXPECT_TRUE(a->isEnabled()) << a->iconText().toStdString();
    // Closing after the run is deferred to the event loop, so events are processed before checking
    // that the window is hidden.
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());  // "Close Backup Windows" closed it after the run
}

TEST_F(RunnerRun, CommandsThatCannotStartSayWhyInBoxesCaptionedVellora) {
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    RunnerWindow window(doc, settings);
    // No editor beside the test program, no backup folder, and no log (as
    // when it was removed after the run).
    window.m_editJob->trigger();
    window.m_explore->trigger();
    window.m_viewLog->setEnabled(true);
    window.m_viewLog->trigger();
    const std::vector<std::string> expected = {"Error Starting Application - vellora\n\nNo such file or directory",
                                               "Error Exploring Folder - No such file or directory\n\n",
                                               "Error Starting Application - xdg-open\n\nNo such file or directory"};
    EXPECT_EQ(messages.Texts(), expected);
    for (const auto& shown : messages.Messages()) EXPECT_EQ(shown.caption, "Vellora") << shown.text;
}

TEST_F(RunnerRun, SilentModeKeepsTheWindowOutOfSightUntilAMessage) {
    // Without a system tray (as here) a hidden window could not be reached
    // again: silent mode keeps it minimised instead.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    settings.SetHideBackupWindows(1);
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    RunnerWindow window(doc, settings);
    // With hiding on and no tray, the window is shown minimised instead of hidden.
    window.ShowUnlessSilent();
    EXPECT_TRUE(window.isMinimized());
    // Suppressible messages stay away when errors are hidden as well.
    settings.SetHideErrorMessages(1);
    // A suppressible message returns 0 without showing anything while errors are hidden, and the
    // window stays minimised.
    EXPECT_EQ(window.Engine().ShowRunMessage(true, "hidden", platform::MB_OK), 0);
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(messages.Texts().empty());
    // A message that cannot be suppressed is shown and brings the window back into view.
    window.Engine().ShowRunMessage(false, "Cannot Delete the backup file", platform::MB_RETRYCANCEL);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Cannot Delete the backup file"});
    // After the message, the window can be minimised again and stays that way.
    window.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
}

namespace {

// Watches the window while the run goes on.
class WatchedWindow : public RunnerWindow {
public:
    using RunnerWindow::RunnerWindow;
    // Called with each status text after the base class has handled it; tests use it to act
    // partway through a run.
    std::function<void(const std::string&)> onStatus;
    // Each status text paired with the tray icon in force once the base class has set that status.
    std::vector<std::pair<std::string, int>> statusesWithIcon;
    // The base call comes first, so the recorded icon reflects any change caused by this status.
    void SetStatus(const std::string& text, int colour, bool bold) override {
        RunnerWindow::SetStatus(text, colour, bold);
        statusesWithIcon.emplace_back(text, Tray().IconId());
        if (onStatus) onStatus(text);
    }
};

}  // namespace

TEST_F(RunnerRun, TrayAndStatusWhileTheRunGoesOn) {
    // The extra empty folder and the added item, a path that does not exist, make the run record a
    // file warning during preprocessing.
    std::filesystem::create_directories(data + "/also");
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    doc.m_BackupSettings.m_items.AddItem(user.Root() + "/gone", jobmodel::kStateFile, 32);
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    WatchedWindow window(doc, settings);
    window.show();
    window.StartBackup();
    ASSERT_FALSE(window.statusesWithIcon.empty());
    // The first status is shown with the running icon; a later preprocessing status is already
    // paired with the error icon.
    EXPECT_EQ(window.statusesWithIcon.front(), std::make_pair(std::string("Preprocessing..."), int(kIconRunning)));
    // The missing item's warning turns the icon as soon as it is recorded.
    EXPECT_NE(std::find(window.statusesWithIcon.begin(), window.statusesWithIcon.end(),
                        std::make_pair(std::string("Preprocessing backup files..."), int(kIconError))),
              window.statusesWithIcon.end());
    // A run with warnings shows its final status in blue, the tray keeps the error icon, and the
    // window stays open.
    EXPECT_EQ(window.View()->m_status->FullText(), "Backup COMPLETED, Some FILE WARNINGS Occurred !!!");
    EXPECT_EQ(window.View()->m_status->TextColour(), QColor(0, 0, 180));
    EXPECT_EQ(window.Tray().IconId(), kIconError);
    EXPECT_EQ(window.Tray().ToolTip(), "Daily.vlj: Backup Finished, ERROR !!!");
    EXPECT_TRUE(window.isVisible());  // no closing rule applies
}

TEST_F(RunnerRun, ClosingDuringTheRunAbortsItAndClosesAfterwards) {
    jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
    ASSERT_TRUE(doc.OnOpenDocument(job));
    const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
    WatchedWindow window(doc, settings);
    window.show();
    // Closes the window when file list generation starts, between operations, which aborts the run
    // without asking.
    window.onStatus = [&](const std::string& text) {
        if (text == "Generating backup file list...") window.close();
    };
    window.StartBackup();
    EXPECT_TRUE(messages.Texts().empty());  // between operations there is nothing to confirm
    EXPECT_EQ(window.View()->m_status->FullText(), "Backup ABORTED !!!");
    QApplication::processEvents();
    // The run ends as aborted, and the window closes once events are processed.
    EXPECT_FALSE(window.isVisible());
}

// Help Topics opens the pages beside the program: every link between them
// must lead to a page that is there, and every page must be reachable.
TEST(HelpPages, EveryLinkLeadsToAPageAndEveryPageIsLinked) {
    namespace fs = std::filesystem;
    // The help folder sits beside the gorvex program, and index.html is its entry page.
    const fs::path help = fs::path(GORVEX_PROGRAM).parent_path() / "help";
    ASSERT_TRUE(fs::exists(help / "index.html"));
    // index.html counts as linked from the start, being the entry page, even if no page links to
    // it.
    std::set<fs::path> pages, linked{fs::canonical(help / "index.html")};
    // Captures href or src values free of '#' and ':'. So href="a.html" is checked, while
    // href="a.html#x" and any address with a scheme such as http: are skipped.
    const std::regex link("(?:href|src)=\"([^\"#:]+)\"");
    for (const auto& e : fs::recursive_directory_iterator(help)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".htm" && ext != ".html") continue;
        pages.insert(fs::canonical(e.path()));
        const std::string text = testsupport::ReadFile(e.path().string());
        for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
            // Link targets are resolved from the folder of the page holding the link, and
            // canonical paths let different spellings of one file compare equal.
            const fs::path target = e.path().parent_path() / (*m)[1].str();
            EXPECT_TRUE(fs::exists(target)) << e.path() << " links to " << (*m)[1].str();
            if (fs::exists(target)) linked.insert(fs::canonical(target));
        }
    }
    for (const auto& page : pages) EXPECT_TRUE(linked.count(page)) << page << " is linked from no page";
    // More than one page must exist, so a help folder holding only index.html fails.
    EXPECT_GT(pages.size(), 1u);
}

/*
 * Tests the scheduler tab of the job editor against a crontab kept in a file and an isolated
 * user's folders. The fixture builds a new document wired to task hooks: the save hook writes the
 * job to a fixed path and reopens it, and the path hook reports the document's path. Each test
 * builds the tab, clicks its buttons, and replaces its dialog runner `m_exec` with a lambda that
 * fills in the schedule or rename dialog and returns its result. Message boxes are answered in
 * advance through the installed-messages helper. The checks then read the tasks folder, the
 * crontab file and the tab's labels.
 */
#include "scheduling/ScheduleDialog.h"
#include "scheduling/SchedulerTab.h"

#include "platform/FileSystem.h"
#include "tests/support/CrontabInFile.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

using namespace scheduling;
namespace fs = std::filesystem;

namespace {

class SchedulerTabTest : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    // Built from `user.Root()`, so it must stay declared after `user`; `table` below is read from
    // it the same way, so this member order must not change.
    testsupport::CrontabInFile crontab{user.Root(), GORVEX_PROGRAM};
    const std::string table = crontab.Table();
    std::string job;
    CSchedulerTask task;
    // Bound to `task`, which is declared just above and so is built first.
    CTaskScheduleHooks hooks{task};
    jobmodel::CAppDoc doc{jobmodel::DocHost::Editor};

    void SetUp() override {
        // Run in the C locale so the texts the tab and its dialogs format are predictable;
        // TearDown removes the variable again.
        setenv("LC_ALL", "C", 1);
        job = user.Root() + "/Jobs/Daily.vlj";
        fs::create_directories(user.Root() + "/Jobs");
        doc.SetScheduleHooks(&hooks);
        doc.OnNewDocument();
        // Scheduling a job that was never saved goes through this hook, so saving it writes the
        // document to `job` and reopens it from there.
        hooks.m_saveJob = [this] { return Save(); };
        hooks.m_jobPath = [this] { return doc.GetPathName(); };
    }
    void TearDown() override { unsetenv("LC_ALL"); }
    // True only when both the save and the reopen succeed; the reopen leaves the document holding
    // the saved path.
    bool Save() { return doc.OnSaveDocument(job) && doc.OnOpenDocument(job); }
    // A missing crontab reads as "", so "no crontab" and "no lines" compare alike.
    std::string Crontab() const { return fs::exists(table) ? testsupport::ReadFile(table) : ""; }
    std::unique_ptr<CSchedulerTab> Tab() {
        auto tab = std::make_unique<CSchedulerTab>(doc, task, hooks, [] {}, [this] { return Save(); });
        // A fixed size, so the screenshots grabbed below come out the same on every run.
        tab->resize(560, 420);
        return tab;
    }
};

TEST_F(SchedulerTabTest, AJobGetsItsTaskTriggersAndStatus) {
    auto tab = Tab();
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    // Modify stays off until the job has a task.
    EXPECT_FALSE(tab->m_modify->isEnabled());
    // Never saved: No leaves scheduling off.
    messages.Answer(platform::IDNO);
    tab->m_enable->click();
    EXPECT_FALSE(tab->m_enable->isChecked());
    EXPECT_EQ(messages.Texts().back(),
              "This Job must be saved before a schedule\ncan be created for it!\n\nDo you wish to save it now?");
    // Yes saves it and makes its task.
    messages.Answer(platform::IDYES);
    tab->m_enable->click();
    ASSERT_TRUE(tab->m_enable->isChecked());
    EXPECT_EQ(doc.m_ScheduleSettings.m_strTaskName, "Daily.vlj.job");
    EXPECT_TRUE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job"));
    EXPECT_EQ(tab->m_status->text(), "No triggers set !");
    EXPECT_EQ(tab->m_last->text(), "Never");
    EXPECT_TRUE(tab->m_modify->isEnabled());

    // Any dialog other than the schedule dialog is rejected, so an unexpected dialog cannot
    // silently change the task.
    tab->m_exec = [](QDialog& dialog) {
        auto* schedule = dynamic_cast<CScheduleDialog*>(&dialog);
        if (!schedule) return int(QDialog::Rejected);
        EXPECT_EQ(schedule->m_pages->tabText(schedule->m_pages->currentIndex()), "Schedule");
        schedule->m_new->click();
        // The kind combo is set by index with the trigger kind's value, so the test relies on the
        // combo listing kinds in the enum's order.
        schedule->m_kind->setCurrentIndex(Trigger::kWeekly);
        schedule->m_time->setTime(QTime(18, 0));
        // Day boxes 1 and 5 give Mon and Fri, as the "1,5" day-of-week field in the crontab check
        // below shows.
        schedule->m_days[1]->setChecked(true);
        schedule->m_days[5]->setChecked(true);
        schedule->show();
        fs::create_directories(SCREENSHOT_DIR);
        EXPECT_TRUE(schedule->grab().save(SCREENSHOT_DIR "/modify-schedules.png"));
        // Missed runs are made up for unless the user says otherwise.
        schedule->m_pages->setCurrentIndex(2);
        EXPECT_TRUE(schedule->m_runMissed->isChecked());
        EXPECT_TRUE(schedule->grab().save(SCREENSHOT_DIR "/schedule-settings.png"));
        schedule->m_runMissed->setChecked(false);
        EXPECT_FALSE(schedule->Edited().RunsMissed());
        // Turned back on before accepting, so the stored task keeps making up missed runs.
        schedule->m_runMissed->setChecked(true);
        return int(QDialog::Accepted);
    };
    tab->m_modify->click();
    ASSERT_EQ(tab->m_triggers->count(), 1);
    EXPECT_TRUE(tab->m_triggers->item(0)->text().startsWith("At 18:00 every Mon, Fri of every week, starting "));
    EXPECT_EQ(tab->m_status->text(), "Has not run !");
    EXPECT_EQ(tab->m_status->palette().color(QPalette::WindowText), QColor(0, 0, 180));
    EXPECT_NE(tab->m_next->text(), "Never");
    // Cron fields are minute, hour, day of month, month, day of week: 18:00 on Mondays and
    // Fridays.
    EXPECT_NE(Crontab().find("0 18 * * 1,5 "), std::string::npos) << Crontab();
    fs::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(tab->grab().save(SCREENSHOT_DIR "/scheduler-tab.png"));

    // Turning the task off removes its crontab lines, and turning it on again writes them back
    // with the task marker.
    tab->m_active->click();
    EXPECT_EQ(tab->m_status->text(), "Disabled !");
    EXPECT_EQ(tab->m_status->palette().color(QPalette::WindowText), QColor(180, 0, 0));
    EXPECT_TRUE(tab->m_status->font().bold());
    EXPECT_EQ(Crontab(), "");
    tab->m_active->click();
    EXPECT_NE(Crontab().find("# vellora-task Daily.vlj.job"), std::string::npos);

    // Renamed: ".Job" added, the file and its lines go with it.
    tab->m_exec = [](QDialog& dialog) {
        auto* rename = dynamic_cast<CdlgRenameTask*>(&dialog);
        if (!rename) return int(QDialog::Rejected);
        rename->m_name->setText("Nightly");
        rename->accept();
        return rename->result();
    };
    // The rename asks for confirmation; answered Yes in advance.
    messages.Answer(platform::IDYES);
    tab->m_rename->click();
    EXPECT_EQ(doc.m_ScheduleSettings.m_strTaskName, "Nightly.Job");
    EXPECT_TRUE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Nightly.Job"));
    EXPECT_FALSE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job"));
    EXPECT_NE(Crontab().find("# vellora-task Nightly.Job"), std::string::npos) << Crontab();
    EXPECT_EQ(Crontab().find("Daily.vlj.job"), std::string::npos) << Crontab();
    EXPECT_EQ(tab->m_triggers->count(), 1);

    // Saved with scheduling off, the task goes.
    tab->m_enable->click();
    tab->SaveToJob();
    ASSERT_TRUE(Save());
    EXPECT_FALSE(fs::exists(CSchedulerTask::GetTasksFolder() + "/Nightly.Job"));
    EXPECT_EQ(Crontab(), "");
}

TEST_F(SchedulerTabTest, ATakenDefaultNameAsksForAnother) {
    // Saved first, so the job has a path and its default task name is "Daily.vlj.job", which a
    // foreign file then takes.
    ASSERT_TRUE(Save());
    testsupport::WriteFile(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job", "someone else's");
    QString prompt;
    auto tab = Tab();
    tab->m_exec = [&](QDialog& dialog) {
        auto* rename = dynamic_cast<CdlgRenameTask*>(&dialog);
        if (!rename) return int(QDialog::Rejected);
        prompt = rename->m_prompt->text();
        // An invalid name is tried first: accept() refuses it with a message and the dialog's
        // result stays 0, then a valid name is accepted.
        rename->m_name->setText("bad:name");
        rename->accept();
        EXPECT_EQ(rename->result(), 0);  // refused, with its message
        rename->m_name->setText("Second.JOB");
        rename->accept();
        return rename->result();
    };
    tab->m_enable->click();
    EXPECT_EQ(prompt, "The default Scheduler Job Name already exists,\nPlease enter a new name");
    const auto texts = messages.Texts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) {
                               return t.rfind("There are invalid characters in the Job Name 'bad:name'", 0) == 0;
                           }),
              texts.end());
    EXPECT_EQ(doc.m_ScheduleSettings.m_strTaskName, "Second.JOB");
    // The file that held the default name is left as it was.
    EXPECT_EQ(testsupport::ReadFile(CSchedulerTask::GetTasksFolder() + "/Daily.vlj.job"), "someone else's");
}

}  // namespace

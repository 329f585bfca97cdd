/*
 * Tests DeleteJobFiles on a job that has a scheduled task, a backup index and a verify record.
 * SetUp saves the job, writes its task file, saves the index and writes the record beside it. One
 * test expects the job, task and index to move to the trash and the record to disappear, with no
 * message shown. The other expects a refusal, with one message and nothing moved, when the job to
 * delete is the open one.
 */
#include "jobmodel/DeleteJob.h"

#include "jobmodel/AppDoc.h"
#include "jobmodel/BackupIndexFile.h"
#include "jobmodel/SettingsRegistry.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

using namespace jobmodel;
using testsupport::IsolatedUser;

namespace {

class DeleteJob : public ::testing::Test {
protected:
    IsolatedUser user;
    testsupport::InstalledMessages messages;
    std::string jobPath;
    std::string backupPath;

    // Builds every file that DeleteJobFiles is expected to clear away; each step uses ASSERT, so a
    // missing piece stops the test early.
    void SetUp() override {
        jobPath = user.Root() + "/Jobs/Daily.vlj";
        backupPath = user.Root() + "/Backups/Daily.velarc";
        platform::CreateFolderPath(user.Root() + "/Jobs");
        CAppDoc doc(DocHost::Editor);
        doc.OnNewDocument();
        doc.m_BackupSettings.m_strBackupFile = backupPath;
        doc.m_ScheduleSettings.m_bScheduleEnabled = 1;
        doc.m_ScheduleSettings.m_strTaskName = "Daily.vlj.job";
        ASSERT_TRUE(doc.OnSaveDocument(jobPath));
        // The task file is named after m_strTaskName, which is what the delete is expected to
        // find.
        testsupport::WriteFile(GetTasksFolder() + "/Daily.vlj.job", "task");
        // Save reports success as 1.
        ASSERT_EQ(CBackupIndexFile(jobPath, backupPath).Save(), 1);
        testsupport::WriteFile(VerifyRecord(), "3\n");
    }
    // The verify record sits in the index's folder and is named after the backup file plus
    // ".verify".
    std::string VerifyRecord() const {
        return CBackupIndexFile(jobPath, backupPath).GetFolder() + "/Daily.velarc.verify";
    }
};

}  // namespace

TEST_F(DeleteJob, MovesJobTaskAndIndexToTheTrash) {
    // The second argument names the job open elsewhere; a different job lets the delete go ahead.
    EXPECT_TRUE(DeleteJobFiles(jobPath, user.Root() + "/Jobs/Other.vlj"));
    EXPECT_FALSE(platform::PathExists(jobPath));
    EXPECT_FALSE(platform::PathExists(GetTasksFolder() + "/Daily.vlj.job"));
    EXPECT_FALSE(platform::PathExists(CBackupIndexFile(jobPath, backupPath).GetPath()));
    EXPECT_TRUE(platform::PathExists(user.TrashFiles() + "/Daily.vlj"));
    EXPECT_TRUE(platform::PathExists(user.TrashFiles() + "/Daily.vlj.job"));
    EXPECT_TRUE(platform::PathExists(user.TrashFiles() + "/Daily.velarc.velidx"));
    // The verify record must be gone, but no test checks that it went to the trash.
    EXPECT_FALSE(platform::PathExists(VerifyRecord()));
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DeleteJob, RefusesTheJobThatIsOpen) {
    // Passing the job's own path as the open job is the refusal case.
    EXPECT_FALSE(DeleteJobFiles(jobPath, jobPath));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                    "You cannot delete this job while it is open!\nPlease close it then try again."});
    EXPECT_TRUE(platform::PathExists(jobPath));
    EXPECT_TRUE(platform::PathExists(GetTasksFolder() + "/Daily.vlj.job"));
}

/*
 * Tests of the program options dialog, which work it through its public widgets against a settings
 * store in the current user's hive. Each test gets an isolated user folder and a message catcher.
 * SetUp writes known folders and close settings before any dialog is built, so the dialog starts
 * from those values. Accepting the dialog writes back through the same settings object that the
 * test then reads. Message boxes are answered ahead of time, in the order the dialog asks its
 * questions. The last test calls the free helpers for the system temporary folder and the sound
 * settings directly.
 */
#include "editor/ProgramOptionsDialog.h"

#include "platform/FileSystem.h"

#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace editor;
namespace fs = std::filesystem;

namespace {

class ProgramOptionsTest : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    // The setters below are called on this const object, so they are const members. After accept,
    // the tests read the saved values back through this same object.
    const jobmodel::CSettingsRegistry settings{jobmodel::Hive::CurrentUser};

    void SetUp() override {
        settings.SetJobFolder(user.Root() + "/Jobs");
        settings.SetLogFolder(user.Root() + "/Log");
        settings.SetTempFolder(user.Root() + "/Temp");
        // This is stored as 0, yet the first test expects the box to show checked and accept to
        // save 1.
        settings.SetUseTempFile(0);
        settings.SetCloseBackupWindows(1);
        settings.SetCloseIfSuccess(1);
        // All three folders must exist before accept. A missing one makes accept ask whether to
        // create it, as the second test shows.
        for (const char* folder : {"/Jobs", "/Log", "/Temp"}) fs::create_directories(user.Root() + folder);
    }
};

}  // namespace

TEST_F(ProgramOptionsTest, OkWithoutChangesRewritesEverySettingWithTheTempFileOn) {
    CProgramOptionsDialog dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "Vellora Options");
    EXPECT_EQ(dialog.m_jobFolder->text().toStdString(), user.Root() + "/Jobs");
    EXPECT_TRUE(dialog.m_useTempFile->isChecked());
    EXPECT_FALSE(dialog.m_hideErrors->isEnabled());  // "Hide Backup Windows" is off
    EXPECT_TRUE(dialog.m_onlyIfSuccess->isEnabled());
    EXPECT_TRUE(dialog.m_tempFolder->isEnabled());
    // CloseBackupWindows starts at 1, so this click turns it off. That greys out the
    // only-if-success box but leaves it checked.
    dialog.m_closeWindows->click();
    EXPECT_FALSE(dialog.m_onlyIfSuccess->isEnabled());
    EXPECT_TRUE(dialog.m_onlyIfSuccess->isChecked());
    EXPECT_EQ(dialog.m_remindDays->value(), 7);
    // A value of 0 shows the special text "never" in place of a number.
    dialog.m_remindDays->setValue(0);
    EXPECT_EQ(dialog.m_remindDays->text(), "never");
    dialog.m_remindDays->setValue(10);
    // The dialog is accepted with nothing else touched, except the close box and the reminder
    // days.
    dialog.accept();
    EXPECT_EQ(settings.GetRemindAfterDays(), 10);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.GetUseTempFile(), 1);
    EXPECT_EQ(settings.GetCloseBackupWindows(), 0);
    EXPECT_EQ(settings.GetCloseIfSuccess(), 1);  // greyed out, still saved
    // All three folders exist, so accept asks no question.
    EXPECT_TRUE(messages.Texts().empty());
    // Its folders show whole.
    for (QLineEdit* edit : {dialog.m_jobFolder, dialog.m_logFolder, dialog.m_tempFolder})
        EXPECT_GE(edit->minimumWidth(), edit->fontMetrics().horizontalAdvance(edit->text())) << edit->text().toStdString();
    // The dialog is sized to its hint and shown before the grab, so the screenshot has its real
    // layout.
    dialog.resize(dialog.sizeHint());
    dialog.show();
    fs::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(dialog.grab().save(SCREENSHOT_DIR "/options-dialog.png"));
}

TEST_F(ProgramOptionsTest, MissingFoldersAreOfferedAndNoKeepsTheDialogOpen) {
    CProgramOptionsDialog dialog(settings);
    const std::string jobs = user.Root() + "/New Jobs", logs = user.Root() + "/New Log";
    dialog.m_jobFolder->setText(QString::fromStdString(jobs));
    dialog.m_logFolder->setText(QString::fromStdString(logs));
    // Answers are used in the order the questions come: Job Folder first, then Log Folder. The No
    // for the log folder stops accept before anything is saved.
    messages.Answer(platform::IDYES);
    messages.Answer(platform::IDNO);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::is_directory(jobs));
    EXPECT_FALSE(fs::exists(logs));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"The Job Folder '" + jobs + "'\n does not exist!\n\nDo You wish to create it?",
                                        "The Log Folder '" + logs + "'\n does not exist!\n\nDo You wish to create it?"}));
    // Only the second question carries the question icon.
    EXPECT_EQ(messages.Messages()[0].style, platform::MB_YESNO);
    EXPECT_EQ(messages.Messages()[1].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_EQ(settings.GetLogFolder(), user.Root() + "/Log");  // nothing written
    // The system's temporary folder needs no question.
    messages.Clear();
    dialog.m_logFolder->setText(QString::fromStdString(user.Root() + "/Log"));
    dialog.m_tempFolder->setText(QString::fromStdString(user.Root() + "/gone"));
    // Choosing the system temp folder puts the system path in place of the missing one typed above
    // and disables the edit. That is why accept asks nothing about it.
    dialog.m_winTemp->click();
    EXPECT_FALSE(dialog.m_tempFolder->isEnabled());
    EXPECT_EQ(dialog.m_tempFolder->text().toStdString(), platform::GetWindowsTempFolder());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.Texts().empty());
    // The job folder that the earlier Yes created is now saved.
    EXPECT_EQ(settings.GetJobFolder(), jobs);
    EXPECT_EQ(settings.GetUseWinTempFolder(), 1);
}

// An empty system path leaves tempFolder untouched, returns false and reports it in a message.
// With PATH pointing nowhere, no sound settings program is found.
TEST_F(ProgramOptionsTest, TheSystemTempFolderAndTheSoundSettingsMayBeMissing) {
    ProgramOptions options;
    options.tempFolder = "/kept";
    EXPECT_FALSE(FillSystemTempFolder(options, ""));
    EXPECT_EQ(options.tempFolder, "/kept");
    // PATH is kept and restored so that later tests still find their programs.
    const std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(OpenSoundSettings());
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Unable to locate Temp Folder!",
                                                          "Error Opening Control Panel - \n\nNo sound settings "
                                                          "program was found."}));
}

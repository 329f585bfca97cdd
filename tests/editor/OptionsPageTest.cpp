/*
 * Tests the editor's options page: which controls `UpdateEnabling` turns on, how job options load
 * into `OptionsPageFields` and save back into a `CAppDoc`, reading the destination volume label,
 * and password change and removal. The fixture gives each test an isolated user root, a recorder
 * of shown messages and a fresh editor document. It also writes a media list naming a `usb` folder
 * and points `VELLORA_MEDIA` at it, so that folder counts as a removable volume. Messages pile up
 * in `messages.Texts()` in the order they are shown, so a test can compare the whole sequence at
 * its end.
 */
#include "editor/OptionsPage.h"

#include "platform/Volumes.h"

#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace editor;

namespace {

class OptionsPageTest : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    jobmodel::CAppDoc doc{jobmodel::DocHost::Editor};
    std::string usb;

    void SetUp() override {
        doc.OnNewDocument();
        usb = user.Root() + "/media/usb";
        std::filesystem::create_directories(usb);
        // Each media line is tab-separated: path, kind, filesystem and label; the later
        // `IsRemovableVolume` and label checks depend on this entry.
        testsupport::WriteFile(user.Root() + "/media.txt", usb + "\tremovable\tvfat\tHOLIDAYS2026\n");
        // The final 1 overwrites any inherited value; `TearDown` unsets it so the path does not
        // outlive the fixture.
        setenv("VELLORA_MEDIA", (user.Root() + "/media.txt").c_str(), 1);
    }
    void TearDown() override { unsetenv("VELLORA_MEDIA"); }
};

}  // namespace

// The table shows a fixed-disk destination turning off the volume-name box, spanning and the
// non-empty choice. Spanning that is enabled or always on turns off archive, change and purge
// days, and also clears `f.archive` itself. A checked volume-name box enables the name field, and
// a checked password enables change.
TEST_F(OptionsPageTest, EnablingFollowsTheDestinationSpanningPasswordAndArchive) {
    const struct {
        bool removable;
        int spanning;
        bool useVolumeName, usePassword, archive;
        OptionsEnabling expected;
        bool archiveAfter;
    } cases[] = {
        // volumeNameBox, volumeName, spanning, nonEmpty, archive, change, purgeDays
        {false, jobmodel::kSpanNever, true, false, true, {false, false, false, false, true, false, true}, true},
        {true, jobmodel::kSpanNever, true, true, true, {true, true, true, false, true, true, true}, true},
        {true, jobmodel::kSpanEnable, false, false, true, {true, false, true, true, false, false, false}, false},
        {true, jobmodel::kSpanAlways, false, false, false, {true, false, true, true, false, false, false}, false},
        {false, jobmodel::kSpanNever, false, false, false, {false, false, false, false, true, false, false}, false},
    };
    for (const auto& c : cases) {
        OptionsPageFields f;
        f.spanning = c.spanning;
        f.useVolumeName = c.useVolumeName;
        f.usePassword = c.usePassword;
        f.archive = c.archive;
        // `f` is passed so `UpdateEnabling` can rewrite `archive`, which `archiveAfter` then
        // checks.
        const OptionsEnabling e = UpdateEnabling(f, c.removable);
        const bool got[] = {e.volumeNameBox, e.volumeName, e.spanning, e.nonEmpty, e.archive, e.change, e.purgeDays};
        const bool want[] = {c.expected.volumeNameBox, c.expected.volumeName, c.expected.spanning, c.expected.nonEmpty,
                             c.expected.archive, c.expected.change, c.expected.purgeDays};
        // The seven indexes follow the column order given in the comment above the table.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << "case spanning " << c.spanning << " control " << i;
        EXPECT_EQ(f.archive, c.archiveAfter);
    }
}

TEST_F(OptionsPageTest, LoadingAndSavingTheJobsOptions) {
    auto& o = doc.m_JobOptions;
    o.m_nCompressionLevel = 9;
    o.m_nDiskSpanning = jobmodel::kSpanEnable;
    o.m_nNonEmptyDiskAction = jobmodel::kAbortBackup;
    // On a fixed disk the job never spans and appends.
    doc.m_BackupSettings.m_strBackupFile = user.Root() + "/Daily.velarc";
    OptionsPageFields f = LoadOptionsPage(doc, platform::IsRemovableVolume(doc.m_BackupSettings.m_strBackupFile));
    // Level 9 loads as index 3, while index 1 later saves as level 1, so both directions of the
    // mapping are checked.
    EXPECT_EQ(f.compressionIndex, 3);
    EXPECT_EQ(f.spanning, jobmodel::kSpanNever);
    EXPECT_EQ(f.nonEmpty, jobmodel::kAppendFiles);
    doc.m_BackupSettings.m_strBackupFile = usb + "/Daily.velarc";
    ASSERT_TRUE(platform::IsRemovableVolume(doc.m_BackupSettings.m_strBackupFile));
    // On the removable volume, the stored spanning and non-empty settings come through unchanged.
    f = LoadOptionsPage(doc, true);
    EXPECT_EQ(f.spanning, jobmodel::kSpanEnable);
    EXPECT_EQ(f.nonEmpty, jobmodel::kAbortBackup);

    f.useVolumeName = true;
    f.volumeName.clear();
    // With the name box checked and the name empty, saving is refused and exactly one prompt is
    // shown.
    EXPECT_FALSE(SaveOptionsPage(f, doc));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Please Enter the Volume Label Name"});
    std::string label;
    ASSERT_TRUE(ReadDestinationLabel(doc, label));
    EXPECT_EQ(label, "HOLIDAYS2");  // an 11-character label, cut to 9
    f.volumeName = label;
    f.compressionIndex = 1;
    ASSERT_TRUE(SaveOptionsPage(f, doc));
    EXPECT_EQ(o.m_nCompressionLevel, 1);
    EXPECT_EQ(o.m_strVolumeName, "HOLIDAYS2");
    // An empty destination path makes the label read fail, and the message ends right after the
    // newline where the path would go.
    doc.m_BackupSettings.m_strBackupFile = "";
    EXPECT_FALSE(ReadDestinationLabel(doc, label));
    EXPECT_EQ(messages.Texts().back(), "Cannot Read Volume Label from destination path:\n");
}

TEST_F(OptionsPageTest, PasswordsChangeAndGoOnlyWithTheRightOldOne) {
    auto& o = doc.m_JobOptions;
    // The arguments appear to be stored old, typed old, new and confirmation; an empty result
    // means accepted, and "pw" against "PW" shows the old-password check is case-sensitive.
    EXPECT_EQ(PasswordRefusal("", "", "pw", "pw"), "");
    EXPECT_EQ(PasswordRefusal("", "", "pw", "pv"),
              "The New Password does not match the Confirmation Password !!\n\nPlease re-enter the Passwords.");
    EXPECT_EQ(PasswordRefusal("pw", "PW", "new", "new"),
              "The Old Password is incorrect !!\n\nPlease re-enter the Old Password");
    bool use = true;
    // A new password is stored, flagged as changed, marks the document modified and posts the
    // change notice.
    TakeNewPassword(doc, "pw", use);
    EXPECT_EQ(o.m_strPassword, "pw");
    EXPECT_EQ(o.m_bPasswordChanged, 1);
    EXPECT_TRUE(doc.IsModified());
    // The same password again changes nothing and says nothing.
    o.m_bPasswordChanged = 0;
    const size_t told = messages.Texts().size();
    TakeNewPassword(doc, "pw", use);
    EXPECT_EQ(o.m_bPasswordChanged, 0);
    EXPECT_EQ(messages.Texts().size(), told);
    // A wrong old password leaves the stored password untouched and posts the invalid-password
    // message.
    EXPECT_FALSE(RemovePassword(doc, "wrong"));
    EXPECT_EQ(o.m_strPassword, "pw");
    EXPECT_TRUE(RemovePassword(doc, "pw"));
    EXPECT_EQ(o.m_strPassword, "");
    TakeNewPassword(doc, "x", use);
    // An empty new password clears `use` and posts the removal notice, the last message in the
    // expected list.
    TakeNewPassword(doc, "", use);
    EXPECT_FALSE(use);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"The Password will be changed the next time this backup job runs!\n",
                                        "Invalid Password entered, cannot remove Password!!!",
                                        "The Password will be removed the next time this backup job runs!\n",
                                        "The Password will be changed the next time this backup job runs!\n",
                                        "No password entered, the password will be\nremoved the next time this "
                                        "backup job runs!."}));
}

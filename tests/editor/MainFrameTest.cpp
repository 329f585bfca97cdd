/*
 * Tests the editor window with a real job file: command-line parsing, tabs, toolbar, help topics,
 * title and recent files, the save prompt, Save and Save As, starting the runner, skins, the
 * desktop entry files, hand-over to an editor already showing the job, a job made here and run by
 * the runner, deleting jobs, bad input, dropped files, options that follow the backup file,
 * keyboard use, lock-key panes and log watching. SetUp saves Daily.vlj, and each test builds a
 * CMainFrame on the fixture's document, with messages captured and answered by InstalledMessages.
 */
#include "editor/EditorStartup.h"
#include "editor/MainFrame.h"
#include "editor/RunnerLaunch.h"

#include "editor/OptionsTabs.h"
#include "editor/Profile.h"
#include "logbook/LogContent.h"
#include "platform/Instances.h"
#include "platform/Registry.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QProcess>
#include <QMenuBar>
#include <QTest>
#include <QXmlStreamReader>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

using namespace editor;
using selection::SelectionNode;
namespace fs = std::filesystem;

namespace {

// doc is the editor document each frame is built on; the job file is written by a separate
// document, so what is on disk does not depend on doc.
class MainFrameTest : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    jobmodel::CAppDoc doc{jobmodel::DocHost::Editor};
    std::string data, job;

    void SetUp() override {
        data = user.Root() + "/data";
        testsupport::WriteFile(data + "/Letters/ann.txt", "a");
        job = user.Root() + "/Jobs/Daily.vlj";
        jobmodel::CAppDoc saved(jobmodel::DocHost::Editor);
        saved.OnNewDocument();
        saved.m_BackupSettings.m_strBackupFile = user.Root() + "/backups/Daily.velarc";
        // One item: data/Letters as kFolderTree (6) with the folder attribute (16). The backup
        // file is named but never made here.
        saved.m_BackupSettings.m_items.AddItem(data + "/Letters", 6, 16);
        fs::create_directories(user.Root() + "/Jobs");
        ASSERT_TRUE(saved.OnSaveDocument(job));
    }
};

}  // namespace

// Only a last parameter of /backup, in either case, runs the backup; the file is the other
// parameter in both orders, and no parameters give an empty file.
TEST(EditorCommandLine, TheLastParameterDecidesWhetherToRunTheBackup) {
    const struct {
        std::vector<std::string> parameters;
        std::string file;
        bool runBackup;
    } cases[] = {{{"/jobs/a.vlj", "/backup"}, "/jobs/a.vlj", true},
                 {{"/jobs/a.vlj", "/BACKUP"}, "/jobs/a.vlj", true},
                 {{"/backup", "/jobs/a.vlj"}, "/jobs/a.vlj", false},
                 {{"/jobs/a.vlj"}, "/jobs/a.vlj", false},
                 {{}, "", false}};
    for (const auto& c : cases) {
        const auto line = ParseCommandLine(c.parameters);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.runBackup, c.runBackup);
    }
}

TEST_F(MainFrameTest, AJobOpensWithItsPagesCommandsAndTitle) {
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // [*] is Qt's place for the modified mark; the raw title keeps it, and the shown title marks
    // the window only when it is modified.
    EXPECT_EQ(frame.windowTitle(), "Daily.vlj[*] - Vellora");
    // Empty texts stand for separators between toolbar groups.
    EXPECT_EQ(frame.ToolbarTexts(), (QStringList{"New", "Open", "Save", "", "Cut", "Copy", "Paste", "Undo", "", "About",
                                                 "", "Options", "", "Run Backup"}));
    ASSERT_EQ(frame.Tabs()->count(), 5);
    EXPECT_EQ(frame.Tabs()->tabText(0), "Backup");
    EXPECT_EQ(frame.Tabs()->tabText(1), "Scheduler");
    EXPECT_EQ(frame.Tabs()->tabText(2), "Options");
    EXPECT_EQ(frame.Tabs()->tabText(3), "Logging");
    EXPECT_EQ(frame.Tabs()->tabText(4), "Restore");
    EXPECT_TRUE(frame.m_runBackup->isEnabled());
    EXPECT_TRUE(frame.m_saveAs->isEnabled());
    // F1 opens the active tab's page, which the help holds.
    for (int tab = 0; tab < frame.Tabs()->count(); ++tab) {
        frame.Tabs()->setCurrentIndex(tab);
        // The topic is built from the tab's text, and the page must exist in the source tree's
        // help folder.
        const QString topic = "Backup/OptionTabs/Tab_" + frame.Tabs()->tabText(tab) + ".htm";
        EXPECT_EQ(frame.HelpTopic(), topic);
        EXPECT_TRUE(fs::exists(VELLORA_SOURCE_DIR "/resources/help/" + topic.toStdString())) << topic.toStdString();
    }
    frame.Tabs()->setCurrentIndex(0);
    // Opening a job is no change, and the job becomes the first recent file.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(GetProfileString("Recent File List", "File1"), job);

    frame.Status()->ShowStatusProgress(40, "Reading backup contents...");
    EXPECT_EQ(frame.Status()->Progress(), 40);
    EXPECT_EQ(frame.Status()->Message(), "Reading backup contents...");
    fs::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(frame.grab().save(SCREENSHOT_DIR "/editor-window.png"));
    // Clearing the progress brings the status bar back to its idle prompt.
    frame.Status()->ClearStatusProgress();
    EXPECT_EQ(frame.Status()->Progress(), 0);
    EXPECT_EQ(frame.Status()->Message(), "For Help, press F1");

    EXPECT_TRUE(frame.NewJob());
    EXPECT_EQ(frame.windowTitle(), "Untitled[*] - Vellora");
    // A new job starts untitled, with Save As disabled.
    EXPECT_FALSE(frame.m_saveAs->isEnabled());
}

TEST_F(MainFrameTest, ChangesAreSavedOrDiscardedOnlyAsTheUserSays) {
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    const std::string before = testsupport::ReadFile(job);
    frame.BackupTab()->m_description->setText("changed");
    // setText does not emit textEdited, which only user edits do, so the signal is sent by hand to
    // mark the job modified.
    emit frame.BackupTab()->m_description->textEdited("changed");
    ASSERT_TRUE(doc.IsModified());
    // Cancel refuses the close and No accepts it; neither writes the job file, as the next check
    // shows.
    for (const int answer : {platform::IDCANCEL, platform::IDNO}) {
        messages.Answer(answer);
        QCloseEvent close;
        QApplication::sendEvent(&frame, &close);
        EXPECT_EQ(close.isAccepted(), answer == platform::IDNO);
        EXPECT_EQ(messages.Texts().back(), "Save changes to Daily.vlj?");
        EXPECT_EQ(messages.Messages().back().style, platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(testsupport::ReadFile(job), before);
    // Yes saves; a page that refuses its data keeps the job unsaved.
    ASSERT_TRUE(frame.Save());
    jobmodel::CAppDoc saved(jobmodel::DocHost::Editor);
    ASSERT_TRUE(saved.OnOpenDocument(job));
    EXPECT_EQ(saved.m_BackupSettings.m_strDescription, "changed");
    // A click on Letters, the job's only mark, leaves nothing selected, so the save is refused
    // with a message and returns false.
    frame.BackupTab()->m_view->ClickStateImage(*frame.BackupTab()->Tree().FindPath(data + "/Letters"));
    messages.Clear();
    EXPECT_FALSE(frame.Save());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"There are no files selected for backup !!"});
}

TEST_F(MainFrameTest, ANewJobIsSavedWhereTheUserSaysAndSaveAsDropsTheSchedule) {
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.NewJob());
    const std::string first = user.Root() + "/Jobs/Weekly.vlj", second = user.Root() + "/Jobs/Monthly.vlj";
    std::string answer = first;
    // Replaces the save dialog: returns answer as it is at the moment of the call.
    frame.m_askSavePath = [&](const QString&, const std::string&) { return answer; };
    frame.BackupTab()->Tree().SelectPath(data, selection::kFolderTree, true);
    frame.BackupTab()->m_backupFile->setText(QString::fromStdString(user.Root() + "/backups/Weekly.velarc"));
    ASSERT_TRUE(frame.Save());
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(frame.windowTitle(), "Weekly.vlj[*] - Vellora");
    answer = second;
    ASSERT_TRUE(frame.SaveAs());
    // Save As to a second name shows the schedule note; the recent list then holds the newest name
    // first.
    EXPECT_EQ(messages.Texts().back(), "Scheduling details have not been copied to the new backup job.\nPlease "
                                       "remember to create a new schedule for this job if required.");
    EXPECT_EQ(frame.windowTitle(), "Monthly.vlj[*] - Vellora");
    EXPECT_EQ(GetProfileString("Recent File List", "File1"), second);
    EXPECT_EQ(GetProfileString("Recent File List", "File2"), first);
}

TEST_F(MainFrameTest, BackupSwitchStartsTheRunnerAndShowsNoWindow) {
    // The registered runner writes down its arguments.
    const std::string runner = user.Root() + "/bin/gorvex";
    testsupport::WriteFile(runner, "#!/bin/sh\necho \"[$1]\" > \"" + user.Root() + "/arguments\"\n");
    fs::permissions(runner, fs::perms::owner_all);
    // The script is registered as the runner's program path in the machine hive.
    platform::registry::SetValue(platform::registry::Hive::LocalMachine,
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Gorvex.exe", "",
                                 platform::RegValue::String(runner));
    // The editor started with the job and /backup must exit 0.
    const auto result = testsupport::RunProgram(VELLORA_PROGRAM, {job, "/backup"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The runner may still be starting when the editor exits, so the file is polled up to 500
    // times, 10 ms apart.
    for (int i = 0; i < 500 && testsupport::ReadFile(user.Root() + "/arguments").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The runner gets the job as its first argument.
    EXPECT_EQ(testsupport::ReadFile(user.Root() + "/arguments"), "[" + job + "]\n");
}

TEST_F(MainFrameTest, TheSkinMenuShowsAndKeepsTheLook) {
    const std::string key = "Software\\Vellora Ltd.\\Vellora\\Vellora\\Settings";
    // Skin 0 is stored before the frame is made.
    platform::registry::SetValue(platform::registry::Hive::CurrentUser, key, "Skin", platform::RegValue::DWord(0));
    CMainFrame frame(doc);
    QMenu* skins = nullptr;
    for (QAction* menu : frame.menuBar()->actions())
        if (menu->text() == "&View")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == "S&kin") skins = item->menu();
    ASSERT_NE(skins, nullptr);
    const auto items = skins->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[1]->isChecked());  // 0 is no look: 2003 Style, written back
    platform::RegValue value;
    ASSERT_EQ(platform::registry::QueryValue(platform::registry::Hive::CurrentUser, key, "Skin", value), 0);
    EXPECT_EQ(value, platform::RegValue::DWord(2));
    // Choosing the third item checks it and stores 3.
    items[2]->trigger();
    EXPECT_TRUE(items[2]->isChecked());
    ASSERT_EQ(platform::registry::QueryValue(platform::registry::Hive::CurrentUser, key, "Skin", value), 0);
    EXPECT_EQ(value, platform::RegValue::DWord(3));
}

TEST(DesktopEntry, TheMenuEntryStartsTheEditorForTheFilesTheMimeTypesName) {
    const std::string entry = testsupport::ReadFile(VELLORA_SOURCE_DIR "/resources/desktop/vellora.desktop");
    const std::string mime = testsupport::ReadFile(VELLORA_SOURCE_DIR "/resources/desktop/vellora-mime.xml");
    // The entry starts the editor with the file and names the icon; both job and backup mime types
    // are listed there and defined in the mime file, with both globs, and zip files open too.
    EXPECT_NE(entry.find("\nExec=vellora %f\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=vellora\n"), std::string::npos);
    for (const std::string type : {"application/x-vellora-job", "application/x-vellora-backup"}) {
        EXPECT_NE(entry.find(type + ";"), std::string::npos) << type;
        EXPECT_NE(mime.find("<mime-type type=\"" + type + "\">"), std::string::npos) << type;
    }
    for (const char* glob : {"*.vlj", "*.velarc"}) EXPECT_NE(mime.find(glob), std::string::npos) << glob;
    EXPECT_NE(entry.find("application/zip;"), std::string::npos);
    // A Run Backup action passes /backup after the file, the place ParseCommandLine honours.
    EXPECT_NE(entry.find("[Desktop Action RunBackup]\nName=Run Backup\nExec=vellora %f /backup\n"), std::string::npos);
    const auto validated =
        testsupport::RunProgram("desktop-file-validate", {VELLORA_SOURCE_DIR "/resources/desktop/vellora.desktop"});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
    // desktop-file-validate must exit 0 and print nothing at all.
    EXPECT_EQ(validated.out + validated.err, "");
    // The mime types and the icon are well-formed XML, or the desktop ignores them.
    for (const char* file : {"vellora-mime.xml", "vellora.svg"}) {
        QXmlStreamReader xml(QByteArray::fromStdString(
            testsupport::ReadFile(std::string(VELLORA_SOURCE_DIR "/resources/desktop/") + file)));
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << file << ": " << xml.errorString().toStdString();
    }
}

TEST_F(MainFrameTest, OpeningAJobAnotherEditorShowsBringsThatEditorForward) {
    int shown = 0;
    platform::InstanceRegistration other;
    // Registers a window titled as the job's editor would be, counting how often it is asked to
    // show itself.
    ASSERT_TRUE(other.Register("Vellora", "Daily.vlj - Vellora", [&] { ++shown; }));
    QProcess second;
    second.start(VELLORA_PROGRAM, {QString::fromStdString(job)});
    ASSERT_TRUE(second.waitForStarted());
    // Events are processed while waiting, up to 1000 rounds of 10 ms, so a request from the second
    // process can reach the registration in this one.
    for (int i = 0; i < 1000 && second.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents();
        second.waitForFinished(10);
    }
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The second editor exits 0 after bringing this one forward exactly once.
    EXPECT_EQ(shown, 1);
}

TEST_F(MainFrameTest, AJobTickedInTheEditorIsRunByTheRunnerWithTheTickedFiles) {
    testsupport::WriteFile(data + "/Photos/cat.jpg", "cat");
    testsupport::WriteFile(data + "/Letters/draft.tmp", "draft");
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.NewJob());
    CBackupTab& tab = *frame.BackupTab();
    // Ticked as a user does: Letters whole, and the tree shows what that includes.
    SelectionNode* letters = tab.Tree().SelectPath(data + "/Letters", selection::kNotSelected, false);
    ASSERT_NE(letters, nullptr);
    tab.m_view->Rebuild();
    // One click on the unmarked folder, with subfolders included by default, makes it kFolderTree.
    tab.m_view->ClickStateImage(*letters);
    ASSERT_EQ(letters->state, selection::kFolderTree);
    // An exclude filter for *.tmp, added through the tab's controls.
    tab.m_filter->button(jobmodel::kFilterExclude)->click();
    tab.m_fileType->setText("*.tmp");
    tab.m_add->click();
    const std::string backup = user.Root() + "/backups/Made.velarc";
    tab.m_backupFile->setText(QString::fromStdString(backup));
    const std::string made = user.Root() + "/Jobs/Made.vlj";
    frame.m_askSavePath = [&](const QString&, const std::string&) { return made; };
    ASSERT_TRUE(frame.Save());

    // The runner makes the archive from the saved job.
    const auto run = testsupport::RunProgram(GORVEX_PROGRAM, {made});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string listing = testsupport::RunProgram("unzip", {"-Z1", backup}).out;
    // Zip entries are listed without the leading slash, so it is cut from the expected path;
    // draft.tmp falls to the filter and cat.jpg lay outside the selection.
    EXPECT_NE(listing.find((data + "/Letters/ann.txt").substr(1)), std::string::npos) << listing;
    EXPECT_EQ(listing.find("draft.tmp"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("cat.jpg"), std::string::npos) << listing;

    // The backup opened for itself, as the runner's Restore command does: the Restore tab alone.
    ASSERT_TRUE(frame.OpenFile(backup));
    ASSERT_EQ(frame.Tabs()->count(), 1);
    EXPECT_EQ(frame.Tabs()->tabText(0), "Restore");
    // With only a backup open, Run Backup is disabled.
    EXPECT_FALSE(frame.m_runBackup->isEnabled());
    frame.resize(980, 640);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    restore::CRestoreTab& restoreTab = *frame.RestoreTab();
    ASSERT_EQ(restoreTab.m_backupFile->count(), 1);
    EXPECT_EQ(restoreTab.m_backupFile->itemText(0).toStdString(), backup);
    // The combo box holds just this backup, and restoring to the original location is chosen.
    EXPECT_TRUE(restoreTab.m_original->isChecked());
    SelectionNode* ann = restoreTab.Page().Tree().FindPath(data + "/Letters/ann.txt");
    ASSERT_NE(ann, nullptr);
    // ItemFor makes items down to ann, which scrollToItem needs.
    restoreTab.m_view->scrollToItem(restoreTab.m_view->ItemFor(ann));
    restoreTab.m_view->ClickStateImage(*ann);
    EXPECT_EQ(frame.HelpTopic(), "Backup/OptionTabs/Tab_Restore.htm");
    fs::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(frame.grab().save(SCREENSHOT_DIR "/editor-restore.png"));
}

TEST_F(MainFrameTest, DeleteJobRefusesTheOpenJobAndTrashesAnother) {
    const std::string other = user.Root() + "/Jobs/Other.vlj";
    fs::copy_file(job, other);
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    std::string picked = job;
    // Replaces the job picker: returns picked as it is at the moment of the call.
    frame.m_pickJobToDelete = [&] { return picked; };
    frame.m_deleteJob->trigger();
    // The open job is refused with a message and stays on disk.
    EXPECT_TRUE(fs::exists(job));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{
                                    "You cannot delete this job while it is open!\nPlease close it then try again."});
    // Another job: asked about by name, and told what went.
    picked = other;
    messages.Clear();
    messages.Answer(platform::IDNO);
    // No keeps the file; Yes moves it to the user's Trash, and every question names the job
    // without its ending.
    frame.m_deleteJob->trigger();
    EXPECT_TRUE(fs::exists(other));
    messages.Answer(platform::IDYES);
    frame.m_deleteJob->trigger();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(user.TrashFiles() + "/Other.vlj"));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Delete the job \"Other\" with its schedule and index?",
                                                          "Delete the job \"Other\" with its schedule and index?",
                                                          "The job \"Other\" was moved to the Trash."}));
}

TEST_F(MainFrameTest, BadInputIsToldAndLosesNothing) {
    // A job whose item is gone: the user decides, and No keeps it.
    fs::remove_all(data + "/Letters");
    messages.Answer(platform::IDNO);
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    ASSERT_EQ(messages.Texts().size(), 1u);
    // The one message starts with the missing path.
    EXPECT_EQ(messages.Texts()[0].rfind("The folder/file '" + data + "/Letters' selected for backup, no longer exists!!", 0),
              0u);
    EXPECT_EQ(doc.m_BackupSettings.m_items.GetCount(), 1);
    // A damaged job file: told, kept as it was, and a new job in its place.
    const std::string damaged = user.Root() + "/Jobs/Damaged.vlj";
    testsupport::WriteFile(damaged, "not a job");
    messages.Clear();
    EXPECT_FALSE(frame.OpenFile(damaged));
    EXPECT_EQ(testsupport::ReadFile(damaged), "not a job");
    EXPECT_FALSE(messages.Texts().empty());
    // The title and the document's path still belong to the job opened before.
    EXPECT_EQ(frame.windowTitle(), "Daily.vlj[*] - Vellora");
    EXPECT_EQ(doc.GetPathName(), job);
    // A job saved where no file can be: told, and the job stays unsaved.
    ASSERT_TRUE(frame.NewJob());
    // A file named blocker makes blocker/Job.vlj impossible to create.
    testsupport::WriteFile(user.Root() + "/blocker", "a file where a folder should be");
    frame.BackupTab()->Tree().SelectPath(data, selection::kFolderTree, false);
    frame.BackupTab()->m_backupFile->setText(QString::fromStdString(user.Root() + "/backups/B.velarc"));
    frame.m_askSavePath = [&](const QString&, const std::string&) { return user.Root() + "/blocker/Job.vlj"; };
    messages.Clear();
    EXPECT_FALSE(frame.Save());
    EXPECT_FALSE(messages.Texts().empty());
    EXPECT_EQ(doc.GetPathName(), "");
    // A settings hive that cannot be written: the profile keeps nothing, the job still saves.
    user.WriteHive("user.reg", "REGEDIT4\n");
    // The hive is made read-only after being written; its text is kept to compare after the save
    // and a Show Files change.
    fs::permissions(user.RegistryDir() + "/user.reg", fs::perms::owner_read);
    const std::string hive = user.ReadHive("user.reg");
    frame.m_askSavePath = [&](const QString&, const std::string&) { return user.Root() + "/Jobs/Kept.vlj"; };
    EXPECT_TRUE(frame.Save());
    frame.BackupTab()->m_showFiles->setChecked(true);
    EXPECT_EQ(user.ReadHive("user.reg"), hive);
    EXPECT_TRUE(fs::exists(user.Root() + "/Jobs/Kept.vlj"));
}

TEST_F(MainFrameTest, AFileDroppedOnTheWindowOpensLikeOpen) {
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.NewJob());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(job))});
    // A drag carrying one local job file is accepted, and dropping it opens the job as Open does.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &drop);
    EXPECT_EQ(frame.windowTitle(), "Daily.vlj[*] - Vellora");
    EXPECT_EQ(doc.GetPathName(), job);
}

// A job saved under a name without the ending is still a job; a file that
// cannot be opened leaves the job that was open; no page reads a backup
// nobody asked for.
TEST_F(MainFrameTest, SavedJobsEndInVljAndAFileThatIsNoJobLeavesTheOpenOne) {
    CMainFrame frame(doc);
    frame.show();
    ASSERT_TRUE(frame.OpenFile(job));
    // On the Restore tab of a job whose backup is not made yet: File > New.
    frame.Tabs()->setCurrentWidget(frame.RestoreTab());
    // Events are processed after each step so anything the Restore tab queued runs before the
    // messages are checked.
    QCoreApplication::processEvents();
    messages.Clear();
    ASSERT_TRUE(frame.NewJob());
    QCoreApplication::processEvents();
    std::string answer = user.Root() + "/Jobs/Documents";
    frame.m_askSavePath = [&](const QString&, const std::string&) { return answer; };
    frame.BackupTab()->Tree().SelectPath(data, selection::kFolderTree, true);
    ASSERT_TRUE(frame.Save());
    EXPECT_TRUE(fs::exists(user.Root() + "/Jobs/Documents.vlj"));
    EXPECT_EQ(frame.windowTitle(), "Documents.vlj[*] - Vellora");
    answer = user.Root() + "/Jobs/Daily.Docs";
    ASSERT_TRUE(frame.SaveAs());
    // Daily.Docs has a dot but not the .vlj ending, so .vlj is still appended.
    EXPECT_EQ(doc.GetPathName(), user.Root() + "/Jobs/Daily.Docs.vlj");
    QCoreApplication::processEvents();
    // No message reports a backup that does not exist, though the Restore tab was showing.
    for (const auto& text : messages.Texts()) EXPECT_EQ(text.find("does not exist"), std::string::npos) << text;

    const std::string notes = user.Root() + "/notes.txt";
    testsupport::WriteFile(notes, "notes");
    messages.Clear();
    EXPECT_FALSE(frame.OpenFile(notes));
    ASSERT_EQ(messages.Texts().size(), 1u);
    // Exactly one message, and the title and the single item show the earlier job is still open.
    EXPECT_NE(messages.Texts()[0].find("is not a recognised file type"), std::string::npos);
    EXPECT_EQ(frame.windowTitle(), "Daily.Docs.vlj[*] - Vellora");
    EXPECT_EQ(doc.m_BackupSettings.m_items.GetCount(), 1);
}

// The removable-disk rules follow the Backup File: moved from a USB disk
// that spans to a fixed disk, the job no longer spans and archives again.
TEST_F(MainFrameTest, TheOptionsTabFollowsTheBackupFile) {
    const std::string usb = user.Root() + "/usb", media = user.Root() + "/media.txt";
    fs::create_directories(usb);
    // One line of the media table: the usb folder as a removable vfat disk, fields split by tabs.
    testsupport::WriteFile(media, usb + "\tremovable\tvfat\tUSB\n");
    setenv("VELLORA_MEDIA", media.c_str(), 1);
    // Unsets the variable at scope exit, even when an assertion returns early, so later tests see
    // no media table.
    struct MediaReset {
        ~MediaReset() { unsetenv("VELLORA_MEDIA"); }
    } mediaReset;
    // Written through a runner document so the job holds spanning always and no archiving before
    // the editor opens it.
    jobmodel::CAppDoc spanning(jobmodel::DocHost::Runner);
    ASSERT_TRUE(spanning.OnOpenDocument(job));
    spanning.m_BackupSettings.m_strBackupFile = usb + "/Daily.velarc";
    spanning.m_JobOptions.m_nDiskSpanning = jobmodel::kSpanAlways;
    spanning.m_JobOptions.m_bArchiveOldVersions = 0;
    ASSERT_TRUE(spanning.OnSaveDocument(job));

    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    EXPECT_EQ(frame.OptionsTab()->m_spanning->currentIndex(), jobmodel::kSpanAlways);
    EXPECT_FALSE(frame.OptionsTab()->m_archive->isEnabled());
    // Moving the backup file to a fixed disk sets spanning to Never, disables it and ticks
    // archiving.
    frame.BackupTab()->m_backupFile->setText(QString::fromStdString(user.Root() + "/backups/Daily.velarc"));
    EXPECT_EQ(frame.OptionsTab()->m_spanning->currentIndex(), jobmodel::kSpanNever);
    EXPECT_FALSE(frame.OptionsTab()->m_spanning->isEnabled());
    EXPECT_TRUE(frame.OptionsTab()->m_archive->isChecked());
    ASSERT_TRUE(frame.Save());
    jobmodel::CAppDoc saved(jobmodel::DocHost::Runner);
    ASSERT_TRUE(saved.OnOpenDocument(job));
    // The saved job keeps what the tab showed.
    EXPECT_EQ(saved.m_JobOptions.m_nDiskSpanning, jobmodel::kSpanNever);
    EXPECT_EQ(saved.m_JobOptions.m_bArchiveOldVersions, 1);

    // Back on the USB disk: its rules are there to choose again.
    frame.BackupTab()->m_backupFile->setText(QString::fromStdString(usb + "/Daily.velarc"));
    EXPECT_TRUE(frame.OptionsTab()->m_spanning->isEnabled());
}

// The build lays the programs out as an installation does, so the built
// editor's Run Backup finds the runner without anything registered.
TEST(BuildLayout, EveryProgramLiesInOneFolderWithTheHelpAndTips) {
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    // The runner lies beside the editor, with the helper programs, the tips and the help.
    const std::string folder = fs::path(VELLORA_PROGRAM).parent_path().string();
    EXPECT_EQ(fs::path(GORVEX_PROGRAM).parent_path().string(), folder);
    for (const char* name : {"gorvex-window", "vellora-job", "vellora-restore", "gorvex-engine-run", "tips.txt",
                             "help/index.html"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
    const std::string job = user.Root() + "/Daily.vlj";
    testsupport::WriteFile(job, "job");
    std::string started;
    // A starter that records the program and reports success, so nothing is actually run.
    LaunchRunner(job, folder, [&](const std::string& program, const std::string&, int&) {
        started = program;
        return true;
    });
    // The program chosen is the runner in the editor's folder, and no message is shown.
    EXPECT_EQ(started, folder + "/gorvex");
    EXPECT_TRUE(messages.Texts().empty());
}

namespace {

// The mnemonic letter of a control's text ("Sho&w" -> 'w'); 0 for none.
QChar Mnemonic(const QString& text) {
    // && is a literal ampersand and is skipped, and a trailing & has no letter. Example: "Save &&
    // &Close" skips the pair at 5 and 6 and returns 'c' from index 9.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

}  // namespace

// What a desktop user does without the mouse, and what the window keeps.
TEST_F(MainFrameTest, KeyboardAndHabits) {
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    // Alt+F, E, V, T and H open the menus: no control of a tab takes one of
    // their letters, and no two controls of a tab share one.
    QString menuLetters;
    // The menus' mnemonics, in menu-bar order, must spell fevth.
    for (QAction* menu : frame.menuBar()->actions()) menuLetters += Mnemonic(menu->text());
    EXPECT_EQ(menuLetters, "fevth");
    for (int t = 0; t < frame.Tabs()->count(); ++t) {
        QWidget* tab = frame.Tabs()->widget(t);
        std::map<QChar, QString> taken;
        std::vector<QString> texts;
        // Buttons, and labels with a buddy, are the controls whose mnemonics move the focus.
        for (auto* button : tab->findChildren<QAbstractButton*>()) texts.push_back(button->text());
        for (auto* label : tab->findChildren<QLabel*>())
            if (label->buddy()) texts.push_back(label->text());
        for (const QString& text : texts) {
            const QChar letter = Mnemonic(text);
            if (letter.isNull()) continue;
            // Each letter must be free of the menus' letters and unique within its tab.
            EXPECT_FALSE(menuLetters.contains(letter)) << text.toStdString() << " on " << frame.Tabs()->tabText(t).toStdString();
            EXPECT_TRUE(taken.emplace(letter, text).second)
                << text.toStdString() << " and " << taken[letter].toStdString() << " on "
                << frame.Tabs()->tabText(t).toStdString();
        }
    }

    // Space ticks the current node of the Backup tree, as a click does.
    CBackupTab* backup = frame.BackupTab();
    SelectionNode* letters = backup->Tree().FindPath(data + "/Letters");
    ASSERT_NE(letters, nullptr);
    const int before = letters->state;
    backup->m_view->setCurrentItem(backup->m_view->ItemFor(letters));
    // Space on the current item changes Letters' state and marks the window modified; a second
    // Space brings the state back.
    QTest::keyClick(backup->m_view, Qt::Key_Space);
    EXPECT_NE(letters->state, before);
    EXPECT_TRUE(frame.isWindowModified());
    EXPECT_TRUE(frame.windowTitle().contains("[*]"));
    QTest::keyClick(backup->m_view, Qt::Key_Space);
    EXPECT_EQ(letters->state, before);

    // Enter in "Add File Type" adds it.
    backup->m_filter->button(jobmodel::kFilterInclude)->click();
    backup->m_fileType->setText("*.odt");
    QTest::keyClick(backup->m_fileType, Qt::Key_Return);
    ASSERT_EQ(backup->m_fileTypes->count(), 1);
    EXPECT_EQ(backup->m_fileTypes->item(0)->text(), "*.odt");
    // The field is emptied once the type is added.
    EXPECT_TRUE(backup->m_fileType->text().isEmpty());

    // F5 lists the file system anew, keeping the marks.
    fs::create_directories(data + "/Made Later");
    // Unknown until the refresh action runs, which is found on the view by its standard Refresh
    // shortcut.
    EXPECT_EQ(backup->Tree().FindPath(data + "/Made Later"), nullptr);
    QAction* refresh = nullptr;
    for (QAction* action : backup->m_view->actions())
        if (action->shortcut() == QKeySequence(QKeySequence::Refresh)) refresh = action;
    ASSERT_NE(refresh, nullptr);
    refresh->trigger();
    EXPECT_NE(backup->Tree().FindPath(data + "/Made Later"), nullptr);
    EXPECT_TRUE(backup->Tree().FindPath(data + "/Letters")->Bold());

    // The About box: its title, the version, the icon and what Vellora is.
    QString aboutTitle, aboutText;
    bool aboutIcon = false;
    // Replaces running the About box: records its title, text and icon and saves a screenshot.
    frame.m_execAbout = [&](QMessageBox& box) {
        aboutTitle = box.windowTitle();
        aboutText = box.text() + box.informativeText();
        aboutIcon = !box.iconPixmap().isNull();
        box.show();
        fs::create_directories(SCREENSHOT_DIR);
        EXPECT_TRUE(box.grab().save(SCREENSHOT_DIR "/about-box.png"));
    };
    frame.m_about->trigger();
    EXPECT_EQ(aboutTitle, "About Vellora");
    EXPECT_TRUE(aboutText.contains(QString("Version ") + VELLORA_VERSION_TEXT)) << aboutText.toStdString();
    EXPECT_TRUE(aboutText.contains("zip files"));
    EXPECT_TRUE(aboutIcon);

    // The window opens where the user left it.
    ASSERT_TRUE(frame.Save()) << (messages.Texts().empty() ? "" : messages.Texts().back());
    EXPECT_FALSE(frame.isWindowModified());
    frame.setGeometry(40, 50, 700, 500);
    frame.close();
    CMainFrame again(doc);
    EXPECT_EQ(again.size(), QSize(700, 500));
}

// The status bar's lock-key panes follow the keyboard's lights.
TEST_F(MainFrameTest, TheLockKeyPanesFollowTheLights) {
    CMainFrame frame(doc);
    const std::string leds = user.Root() + "/leds";
    // Files laid out like the kernel's LED brightness files: caps lock lit, num and scroll lock
    // dark.
    testsupport::WriteFile(leds + "/input3::capslock/brightness", "1\n");
    testsupport::WriteFile(leds + "/input3::numlock/brightness", "0\n");
    testsupport::WriteFile(leds + "/input3::scrolllock/brightness", "0\n");
    frame.Status()->m_ledsFolder = leds;
    frame.Status()->ShowLockKeys();
    EXPECT_EQ(frame.Status()->LockKeyPane(0), "CAP");
    EXPECT_EQ(frame.Status()->LockKeyPane(1), "");
    testsupport::WriteFile(leds + "/input3::capslock/brightness", "0\n");
    testsupport::WriteFile(leds + "/input3::numlock/brightness", "1\n");
    // A NumLock key release makes the panes read the lights again: CAP clears and NUM shows.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_NumLock, Qt::NoModifier);
    QCoreApplication::sendEvent(&frame, &release);
    EXPECT_EQ(frame.Status()->LockKeyPane(0), "");
    EXPECT_EQ(frame.Status()->LockKeyPane(1), "NUM");
}

// What the user did not change leaves the job unmodified, and what a run
// writes meanwhile shows without a click.
TEST_F(MainFrameTest, NothingChangedIsNoChangeAndANewLogIsSeen) {
    CMainFrame frame(doc);
    ASSERT_TRUE(frame.OpenFile(job));
    // Replaces running dialogs: the password dialog is accepted with both fields empty.
    frame.OptionsTab()->m_exec = [](QDialog& dialog) {
        auto* password = dynamic_cast<CdlgZipSetPassword*>(&dialog);
        if (password) password->m_new->clear(), password->m_confirm->clear();
        return int(QDialog::Accepted);
    };
    // Ticked, then no password given: nothing changed.
    frame.OptionsTab()->m_usePassword->click();
    EXPECT_FALSE(frame.OptionsTab()->m_usePassword->isChecked());
    EXPECT_FALSE(frame.isWindowModified());
    EXPECT_FALSE(doc.IsModified());

    const std::string log = logbook::BackupLogPath(
        jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()).GetLogFolder(), job);
    EXPECT_FALSE(frame.LoggingTab()->m_viewLastLog->isEnabled());
    testsupport::WriteFile(log, "{\\rtf1 log}");
    // The button turns on within 5 s of the file appearing, with no user action.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.LoggingTab()->m_viewLastLog->isEnabled(); }, 5000));
}

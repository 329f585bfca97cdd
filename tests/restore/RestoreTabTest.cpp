/*
 * Drives the Qt restore tab as a user would, on top of the RestoreRun fixtures: the tab is shown,
 * its widgets are clicked, and tree nodes are ticked through the view. The tab opens each dialog
 * through its m_exec hook. Tests replace that hook with a function that picks out the dialog type
 * with dynamic_cast, drives it and returns its result. RunToTheEnd waits for the restoring
 * window's OK button and records the final text and whether View Log is enabled. RecordedStatusBar
 * watches the progress texts, which lets a test abort from inside a running restore.
 */
#include "desktop/ModalPump.h"
#include "desktop/PasswordFields.h"
#include "restore/RestoreTab.h"
#include "restore/VersionsDialog.h"
#include "tests/restore/RestoreFixture.h"
#include "tests/support/Bytes.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <functional>

using namespace restoretest;

namespace {

class RestoreTabTest : public RestoreRun {
protected:
    void SetUp() override {
        RestoreRun::SetUp();
        // Adds a nested file below letters/old, so the tab has unopened folders and a file that
        // Find can reach.
        WriteFile(data + "/letters/old/1999/eve.txt", "Dear Eve,\n");
        BackUp();
    }
    // Runs the restore window to its end; the texts it showed.
    static std::function<int(QDialog&)> RunToTheEnd(QString& result, bool& viewLog, const char* screenshot = nullptr) {
        // `result` and `viewLog` are captured by reference, so the caller's variables must outlive
        // each use of the returned function.
        return [&result, &viewLog, screenshot](QDialog& dialog) {
            auto* window = dynamic_cast<restore::CdlgRestoringFiles*>(&dialog);
            // Any other dialog is rejected without being shown.
            if (!window) return int(QDialog::Rejected);
            window->show();
            // An enabled OK button marks the end of the run; the wait gives up after 20000 ms.
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->m_ok->isEnabled(); }, 20000));
            result = window->m_text->text();
            viewLog = window->m_viewLog->isEnabled();
            // Once the run has ended, Abort must be disabled.
            EXPECT_FALSE(window->m_abort->isEnabled());
            if (screenshot) {
                fs::create_directories(SCREENSHOT_DIR);
                EXPECT_TRUE(window->grab().save(QString(SCREENSHOT_DIR "/") + screenshot));
            }
            window->m_ok->click();
            return dialog.result();
        };
    }
};

TEST_F(RestoreTabTest, LoadsTicksAndRestoresAJobsBackup) {
    restore::CRestoreTab tab(job, nullptr);
    tab.resize(900, 560);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    // The job has a single backup, so the combo lists just that one.
    ASSERT_EQ(tab.m_backupFile->count(), 1);
    EXPECT_EQ(tab.m_backupFile->itemText(0).toStdString(), backup);
    EXPECT_TRUE(tab.m_original->isChecked());
    EXPECT_TRUE(tab.m_original->isEnabled());
    // The destination field is disabled while original folders is selected.
    EXPECT_FALSE(tab.m_destination->isEnabled());
    EXPECT_TRUE(tab.m_includeSubfolders->isChecked());

    auto& tree = tab.Page().Tree();
    SelectionNode* letters = tree.FindPath(data + "/letters");
    ASSERT_NE(letters, nullptr);
    QTreeWidgetItem* item = tab.m_view->ItemFor(letters);
    ASSERT_NE(item, nullptr);
    tab.m_view->scrollToItem(item);
    // Expanding the item loads the folder's children on demand.
    tab.m_view->expandItem(item);
    EXPECT_EQ(item->childCount(), 3);  // old, ann.txt, bob.txt
    tab.m_view->setCurrentItem(item);
    // The path label's tooltip follows the current item.
    EXPECT_EQ(tab.m_path->toolTip().toStdString(), data + "/letters");
    // Clicking the state image ticks the whole folder tree, and the item is drawn in bold.
    tab.m_view->ClickStateImage(*letters);
    EXPECT_EQ(letters->state, selection::kFolderTree);
    EXPECT_TRUE(item->font(0).bold());
    fs::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(tab.grab().save(SCREENSHOT_DIR "/restore-tab.png"));

    // letters is removed, so the restore has to recreate it, including the nested old/1999 folder.
    fs::remove_all(data + "/letters");
    QString result;
    bool viewLog = false;
    // The hook is set before Restore is clicked, because the click opens the restoring window
    // through m_exec.
    tab.m_exec = RunToTheEnd(result, viewLog, "restoring-files.png");
    tab.m_restore->click();
    EXPECT_EQ(result, "Restore Successful");
    EXPECT_TRUE(viewLog);
    EXPECT_EQ(ReadFile(data + "/letters/old/1999/eve.txt"), "Dear Eve,\n");
    EXPECT_TRUE(Has(RestoreLog(), data + "/letters/ann.txt"));
}

// The zip is built from inside data, so its entries have relative paths. The tab then disables
// original folders and preselects the alternate folder.
TEST_F(RestoreTabTest, AZipOfAnotherToolRestoresOnlyElsewhere) {
    const std::string zipPath = user.Root() + "/other.zip";
    ASSERT_EQ(testsupport::RunProgram("sh", {"-c", "cd '" + data + "' && zip -qr '" + zipPath + "' ."}).exitCode, 0);
    jobmodel::CAppDoc zipDoc(jobmodel::DocHost::Editor);
    ASSERT_TRUE(zipDoc.OnOpenDocument(zipPath));
    restore::CRestoreTab tab(zipDoc, nullptr);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    EXPECT_FALSE(tab.m_original->isEnabled());
    EXPECT_TRUE(tab.m_alternate->isChecked());
    EXPECT_TRUE(tab.m_destination->isEnabled());

    tab.m_restore->click();
    EXPECT_EQ(messages.Texts().back(), "There are no files selected to restore !!");
    tab.m_view->ClickStateImage(*tab.Page().Tree().Root());
    tab.m_restore->click();
    EXPECT_EQ(messages.Texts().back(), "The restore destination path is invalid.");
    // After the invalid-destination refusal, focus is on the destination field.
    EXPECT_TRUE(tab.m_destination->hasFocus() || QApplication::focusWidget() == tab.m_destination);

    const std::string out = user.Root() + "/out";
    tab.m_destination->setText(QString::fromStdString(out));
    // The specific folder drops every folder part, so eve.txt lands directly in `out`.
    tab.m_specific->click();
    QString result;
    bool viewLog = false;
    tab.m_exec = RunToTheEnd(result, viewLog);
    tab.m_restore->click();
    EXPECT_EQ(result, "Restore Successful");
    EXPECT_EQ(ReadFile(out + "/eve.txt"), "Dear Eve,\n");
}

TEST_F(RestoreTabTest, TheListIsReadAgainOnlyWhenStaleOrRefreshed) {
    restore::CRestoreTab tab(job, nullptr);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_EQ(tab.m_backupFile->count(), 1);
    WriteFile(data + "/letters/ann.txt", "Dear Ann, again\n");
    jobmodel::CAppDoc run = NewJob({{6, data}});
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    // Without MarkStale, RefreshIfStale keeps the list it already has, even though a second backup
    // now exists.
    tab.RefreshIfStale();
    EXPECT_EQ(tab.m_backupFile->count(), 1);
    tab.MarkStale();
    tab.RefreshIfStale();
    ASSERT_EQ(tab.m_backupFile->count(), 2);
    EXPECT_NE(tab.m_backupFile->itemText(1).indexOf("_Archived_"), -1);

    // Refresh keeps the chosen line.
    tab.m_backupFile->setCurrentIndex(1);
    // Emitting activated loads the chosen line as a user's pick would, switching the page's zip to
    // the archived file.
    emit tab.m_backupFile->activated(1);
    EXPECT_NE(tab.Page().m_zip.m_strArchivePath.find("_Archived_"), std::string::npos);
    tab.m_refresh->click();
    EXPECT_EQ(tab.m_backupFile->currentIndex(), 1);

    // A line whose file went meanwhile: its error, and a root that cannot be ticked.
    fs::remove(tab.Page().m_zip.m_strArchivePath);
    emit tab.m_backupFile->activated(1);
    EXPECT_EQ(messages.Texts().back().rfind("Error: Backup file does not exist\n", 0), 0u);
    EXPECT_EQ(tab.Page().Tree().Root()->state, selection::kNotSelectable);
    EXPECT_FALSE(tab.m_view->rootIsDecorated());
}

TEST_F(RestoreTabTest, APasswordIsAskedWithThePrompt) {
    jobmodel::CAppDoc run = NewJob({{6, data}});
    run.m_JobOptions.m_bUsePassword = 1;
    run.m_JobOptions.m_strPassword = "s3cret";
    fs::remove(backup);
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    fs::remove(data + "/notes.md");
    restore::CRestoreTab tab(job, nullptr);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.m_view->ClickStateImage(*tab.Page().Tree().FindPath(data + "/notes.md"));
    QString result, prompt;
    bool viewLog = false;
    auto finish = RunToTheEnd(result, viewLog);
    // The prompt is filled in and accepted; every other dialog goes on to the restoring window.
    tab.m_exec = [&](QDialog& dialog) {
        if (auto* ask = dynamic_cast<desktop::CPasswordPrompt*>(&dialog)) {
            prompt = ask->windowTitle();
            ask->m_password->setText("s3cret");
            return int(QDialog::Accepted);
        }
        return finish(dialog);
    };
    tab.m_restore->click();
    EXPECT_EQ(prompt, "Enter Password");
    EXPECT_EQ(result, "Restore Successful");
    EXPECT_EQ(ReadFile(data + "/notes.md"), "# notes\n");
}

TEST_F(RestoreTabTest, FindRevealsAndTicksAName) {
    restore::CRestoreTab tab(job, nullptr);
    tab.resize(900, 600);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.m_find->setText("EVE");
    // Return runs the search. The lowercase "eve.txt" is found from "EVE", so the match ignores
    // case.
    QTest::keyClick(tab.m_find, Qt::Key_Return);
    ASSERT_EQ(tab.m_found->count(), 1);
    EXPECT_EQ(tab.m_foundCount->text(), "1 found");
    EXPECT_TRUE(tab.m_found->item(0)->text().startsWith("eve.txt"));
    // Activating the found line ticks the file and makes its tree item current.
    emit tab.m_found->itemActivated(tab.m_found->item(0));
    SelectionNode* eve = tab.Page().Tree().FindPath(data + "/letters/old/1999/eve.txt");
    ASSERT_NE(eve, nullptr);
    EXPECT_EQ(eve->state, selection::kFileSelected);
    EXPECT_EQ(tab.m_view->currentItem(), tab.m_view->ItemFor(eve));
    fs::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(tab.grab().save(SCREENSHOT_DIR "/restore-find.png"));
}

TEST_F(RestoreTabTest, PreviewTellsThenRestoresOnOk) {
    restore::CRestoreTab tab(job, nullptr);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.m_view->ClickStateImage(*tab.Page().Tree().FindPath(data + "/letters"));
    fs::remove(data + "/letters/ann.txt");
    // letters holds ann.txt, bob.txt and old/1999/eve.txt. With ann.txt removed, the preview
    // counts 1 to add and 2 to overwrite; answering Cancel leaves the disk untouched.
    messages.Answer(platform::IDCANCEL);
    tab.m_preview->click();
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts().back().rfind("This restore will add 1 file, overwrite 2 files", 0), 0u)
        << messages.Texts().back();
    EXPECT_FALSE(fs::exists(data + "/letters/ann.txt"));
    // With OK as the answer, the same click goes on to the restore.
    messages.Answer(platform::IDOK);
    QString result;
    bool viewLog = false;
    tab.m_exec = RunToTheEnd(result, viewLog);
    tab.m_preview->click();
    EXPECT_EQ(result, "Restore Successful");
    EXPECT_EQ(ReadFile(data + "/letters/ann.txt"), "Dear Ann,\n");
}

TEST_F(RestoreTabTest, VersionsOfAFileInTheirDialog) {
    // The second backup after this edit gives ann.txt two versions in the dialog.
    WriteFile(data + "/letters/ann.txt", "Dear Ann, once more\n");
    jobmodel::CAppDoc run = NewJob({{6, data}});
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    restore::CRestoreTab tab(job, nullptr);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    int rows = 0;
    QString result;
    tab.m_exec = [&](QDialog& dialog) {
        auto* versions = dynamic_cast<restore::CdlgVersions*>(&dialog);
        if (!versions) return int(QDialog::Rejected);
        versions->show();
        rows = versions->m_list->topLevelItemCount();
        // Row 1 is selected. With "beside" checked, that version is written next to the file under
        // a name starting "ann (", and the current file keeps its latest text.
        versions->m_list->setCurrentItem(versions->m_list->topLevelItem(1));
        EXPECT_TRUE(versions->m_beside->isChecked());
        fs::create_directories(SCREENSHOT_DIR);
        EXPECT_TRUE(versions->grab().save(SCREENSHOT_DIR "/versions.png"));
        versions->m_restore->click();
        result = versions->m_result->text();
        return int(QDialog::Accepted);
    };
    tab.ShowVersions(*tab.Page().Tree().FindPath(data + "/letters/ann.txt"));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(result, "Restore Successful");
    int dated = 0;
    for (const auto& e : fs::directory_iterator(data + "/letters"))
        if (e.path().filename().string().rfind("ann (", 0) == 0) {
            ++dated;
            EXPECT_EQ(ReadFile(e.path().string()), "Dear Ann,\n");
        }
    EXPECT_EQ(dated, 1);
    EXPECT_EQ(ReadFile(data + "/letters/ann.txt"), "Dear Ann, once more\n");
}

}  // namespace

namespace {

// The status bar the tab reports to: every text shown, and whether it was
// cleared last.
class RecordedStatusBar : public restore::IStatusProgress {
public:
    std::vector<std::string> shown;
    bool cleared = true;
    std::function<void(const std::string&)> onShown;
    // Records the text and marks the bar as not cleared, then gives the test a chance to act while
    // the restore is still running.
    void ShowStatusProgress(const std::string& text, int) override {
        shown.push_back(text);
        cleared = false;
        if (onShown) onShown(text);
    }
    void ClearStatusProgress() override { cleared = true; }
};

}  // namespace

// A long restore repaints, shows its progress, and stops on Abort.
TEST_F(RestoreTabTest, AbortStopsALongRestoreWithinASecond) {
    // 3000 files of 16384 bytes each, 100 to a folder, give a restore long enough to abort
    // partway; the seed changes with `i`, so each file gets its own data.
    for (int i = 0; i < 3000; ++i)
        WriteFile(data + "/many/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".bin",
                  testsupport::Noise(16384, 0x9E3779B97F4A7C15ull + i));
    BackUp();
    fs::remove_all(data + "/many");
    // Installed before the run and removed once it ends.
    desktop::InstallModalPump();
    RecordedStatusBar status;
    // The recorder is passed to the tab as its status bar, so the progress texts reach `onShown`.
    restore::CRestoreTab tab(job, &status);
    tab.resize(900, 560);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.Page().Tree().Click(*tab.Page().Tree().FindPath(data + "/many"));

    QString result;
    std::chrono::steady_clock::time_point aborted, ended;
    tab.m_exec = [&](QDialog& dialog) {
        auto* window = dynamic_cast<restore::CdlgRestoringFiles*>(&dialog);
        if (!window) return int(QDialog::Rejected);
        // Aborted the first time the restore shows its progress, from
        // inside the run, however fast the machine restores.
        bool clicked = false;
        // On the first "Restoring Files" text, the window must already show the in-progress text
        // with Abort enabled, and Abort is clicked from inside the run.
        status.onShown = [&](const std::string& text) {
            if (text != "Restoring Files" || clicked) return;
            clicked = true;
            EXPECT_EQ(window->m_text->text(), "Restore in progress, please wait...");
            EXPECT_TRUE(window->m_abort->isEnabled());
            fs::create_directories(SCREENSHOT_DIR);
            EXPECT_TRUE(window->grab().save(SCREENSHOT_DIR "/restoring-files-running.png"));
            aborted = std::chrono::steady_clock::now();
            window->m_abort->click();
        };
        window->show();
        // Waits up to 60 s for the run to end after the abort.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->m_ok->isEnabled(); }, 60000));
        ended = std::chrono::steady_clock::now();
        result = window->m_text->text();
        window->m_ok->click();
        // The hook captures `window` and `clicked`, which go out of scope on return, so it is
        // reset first.
        status.onShown = nullptr;
        return dialog.result();
    };
    tab.m_restore->click();
    desktop::RemoveModalPump();
    EXPECT_EQ(result, "Restore Aborted !");
    // The run must end within one second of the Abort click.
    EXPECT_LT(ended - aborted, std::chrono::seconds(1));
    EXPECT_TRUE(status.cleared) << "the status bar is cleared after the restore";
    size_t restored = 0;
    for (const auto& e : fs::recursive_directory_iterator(data + "/many")) restored += e.is_regular_file();
    // Fewer than all 3000 files were restored, so the abort stopped the run before the end.
    EXPECT_LT(restored, 3000u);
}

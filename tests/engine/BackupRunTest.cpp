/*
 * End-to-end tests of a backup run, built on the BackupRun fixture. Each test makes a job with
 * NewJob and runs it with Run, which returns the final status line. It then checks the zip, the
 * log text, the index file and what the view recorded. A lambda passed to Run gets the engine
 * before the run and usually hooks a view callback such as onStatus or onCurrentFile. The test can
 * then act at a named stage: abort, damage the written file, delete a source, move the clock, or
 * save the job from outside. The external zip, unzip and 7z programs inspect the results on their
 * own.
 */
#include "tests/engine/RunFixture.h"

#include "jobmodel/BackupIndexFile.h"

#include <random>

using namespace enginetest;

// A first run stores every file and folder and logs them as added. It also writes an index of five
// entries whose first entry is the data folder.
TEST_F(BackupRun, FirstBackupWritesZipLogAndIndex) {
    auto doc = NewJob({{6, data}});
    EXPECT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_TRUE(Tested());
    EXPECT_TRUE(Stored(data + "/letters/ann.txt"));
    EXPECT_TRUE(Stored(data + "/empty/"));
    EXPECT_EQ(view.finalColour, kColourBlue);
    EXPECT_FALSE(view.finalBold);
    EXPECT_TRUE(view.viewLogEnabled);
    EXPECT_FALSE(view.errorIndication);
    // There are two balloons. The start balloon names the job file and its description, and the
    // second reports success.
    ASSERT_EQ(view.balloons.size(), 2u);
    EXPECT_EQ(view.balloons[0], std::make_pair(std::string("Backup starting"), std::string("Daily.vlj:  nightly")));
    EXPECT_EQ(view.balloons[1].first, "Backup Finished Successfully");
    const std::string log = LogText();
    EXPECT_TRUE(Has(log, "RESULT - Successful:"));
    EXPECT_TRUE(Has(log, "New Files Added:"));
    EXPECT_TRUE(Has(log, data + "/letters/bob.txt"));
    EXPECT_TRUE(Has(log, "Backup Completed Successfully."));
    jobmodel::CBackupIndexFile index(jobPath, backup);
    ASSERT_EQ(index.Load(), 1);
    EXPECT_EQ(index.m_list.front(), data);
    EXPECT_EQ(index.m_list.size(), 5u);
}

// The second run follows one change, one delete and one add. The old copies of the changed and
// deleted files go into one dated archive zip, whose index lists only their folder.
TEST_F(BackupRun, UpdateArchivesChangedAndDeletedFiles) {
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    WriteFile(data + "/letters/ann.txt", "Dear Ann, again\n");
    fs::remove(data + "/letters/bob.txt");
    WriteFile(data + "/letters/cid.txt", "Dear Cid,\n");
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_TRUE(Tested());
    EXPECT_FALSE(Stored(data + "/letters/bob.txt"));
    EXPECT_TRUE(Stored(data + "/letters/cid.txt"));

    std::vector<std::string> archives;
    for (const auto& e : fs::directory_iterator(user.Root() + "/backups"))
        if (Has(e.path().filename().string(), "Daily_Archived_")) archives.push_back(e.path().string());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].substr(archives[0].size() - 7), ".velarc");
    // unzip -Z1 lists entry names. These names have no leading slash, hence substr(1) on the
    // absolute paths.
    const auto archived = Split(testsupport::RunProgram("unzip", {"-Z1", archives[0]}).out);
    EXPECT_EQ(archived, (std::vector<std::string>{(data + "/letters/ann.txt").substr(1),
                                                  (data + "/letters/bob.txt").substr(1)}));
    // unzip -p prints the archived copy, which is the letter's text from before the change.
    const auto old = testsupport::RunProgram("unzip", {"-p", archives[0], (data + "/letters/ann.txt").substr(1)});
    EXPECT_EQ(old.out, "Dear Ann,\n");
    const std::string log = LogText();
    EXPECT_TRUE(Has(log, "Files Removed:\n==============\n" + data + "/letters/bob.txt"));
    EXPECT_TRUE(Has(log, "The Archive Backup was successfully saved to " + archives[0]));
    jobmodel::CBackupIndexFile index(jobPath, archives[0]);
    ASSERT_EQ(index.Load(), 1);
    EXPECT_EQ(index.m_list, std::vector<std::string>{data + "/letters"});
}

TEST_F(BackupRun, FilterModesAndExcludedSubfolder) {
    auto doc = NewJob({{6, data}, {8, data + "/cache"}});
    // "*.txt::*.md:" splits into *.txt, an empty pattern, then *.md. The checks expect only *.txt
    // to count, so notes.md ends up in the excluded list.
    doc.m_BackupSettings.m_nFileFilterMode = jobmodel::kFilterInclude;
    doc.m_BackupSettings.m_strFileTypes = "*.txt::*.md:";
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_TRUE(Stored(data + "/letters/ann.txt"));
    EXPECT_FALSE(Stored(data + "/notes.md"));  // after the empty pattern
    // The second job item, on the cache subfolder, keeps cache out of this run and of the
    // exclude-mode run below.
    EXPECT_FALSE(Stored(data + "/cache/big/blob.bin"));
    EXPECT_TRUE(Has(LogText(), "Files Excluded:\n===============\n" + data + "/notes.md"));

    // The backup is deleted so the exclude-mode run starts from nothing, with archiving of old
    // versions turned off.
    fs::remove(backup);
    doc.m_BackupSettings.m_nFileFilterMode = jobmodel::kFilterExclude;
    doc.m_BackupSettings.m_strFileTypes = "*.tmp:";
    doc.m_JobOptions.m_bArchiveOldVersions = 0;
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_FALSE(Stored(data + "/scratch.tmp"));
    EXPECT_TRUE(Stored(data + "/notes.md"));
    EXPECT_FALSE(Stored(data + "/cache/"));
    EXPECT_TRUE(Tested());
}

// A single missing source item gives a warning status, not a failure. No file is selected, so no
// backup file is written at all.
TEST_F(BackupRun, MissingOnlyItemEndsWithWarnings) {
    auto doc = NewJob({{6, user.Root() + "/gone"}});
    EXPECT_EQ(Run(doc), "Backup COMPLETED, Some FILE WARNINGS Occurred !!!");
    const std::string log = LogText();
    EXPECT_TRUE(Has(log, "The source item '" + user.Root() + "/gone' selected for backup does not exist."));
    EXPECT_TRUE(Has(log, "There were NO files selected to back up !!"));
    // No backup file was written, so its statistics are missing too.
    EXPECT_TRUE(Has(log, "Could not retrieve backup file statistics, the backup file does not exist!"));
    EXPECT_EQ(view.balloons.back().first, "Backup Finished with Errors!");
}

TEST_F(BackupRun, UnreadableFileIsAFileError) {
    auto doc = NewJob({{6, data}});
    const std::string victim = data + "/notes.md";
    // Gone between the listing and the reading: the file cannot be read.
    const std::string status = Run(doc, [&](CBackupEngine&) {
        // onCurrentFile fires as each file is handled. Deleting notes.md at that moment makes its
        // read fail after it was listed.
        view.onCurrentFile = [&](const std::string& path) {
            if (path == victim) fs::remove(victim);
        };
    });
    EXPECT_EQ(status, "Backup COMPLETED, Some FILE ERRORS Occurred !!!");
    EXPECT_EQ(view.finalColour, kColourRed);
    EXPECT_TRUE(view.finalBold);
    EXPECT_TRUE(view.errorIndication);
    const std::string log = LogText();
    // The failed file is logged with error code 16 and kept out of the new-files list. The status
    // turns red and bold, and the error indication is set.
    EXPECT_TRUE(Has(log, victim + " : Error Code 16 - "));
    EXPECT_FALSE(Has(log, "New Files Added:\n================\n" + victim));
    EXPECT_TRUE(Tested());
}

TEST_F(BackupRun, AbortDuringWritingKeepsTheOldBackup) {
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    const std::string before = ReadFile(backup);
    // 16 MiB of random bytes barely compress. Zipping therefore lasts long enough for the abort,
    // sent at "Zipping Files...", to land while the new backup is being written.
    std::string big(16 << 20, '\0');
    std::mt19937 rng(1);
    for (char& c : big) c = static_cast<char>(rng());
    WriteFile(data + "/big.bin", big);
    const std::string status = Run(doc, [&](CBackupEngine& run) {
        view.onStatus = [&](const std::string& text) {
            if (text == "Zipping Files...") run.RequestAbort();
        };
    });
    EXPECT_EQ(status, "Backup ABORTED !!!");
    // The old backup must be byte-for-byte what it was before the aborted run.
    EXPECT_EQ(ReadFile(backup), before);
    const std::string log = LogText();
    EXPECT_TRUE(Has(log, "The User Aborted the backup process !!"));
    EXPECT_TRUE(Has(log, "New Files Added:\n================\n(none)"));
}

TEST_F(BackupRun, PurgeTakesArchivesOlderThanThePurgeDays) {
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    const std::string old = user.Root() + "/backups/Daily_Archived_Jan 01 2026 10'00.velarc";
    WriteFile(old, "old archive");
    // An index file is saved for the fake archive, so the purge can be checked to remove it too.
    jobmodel::CBackupIndexFile(jobPath, old).Save();
    const auto created = std::chrono::system_clock::now();
    for (const auto& [days, kept] : {std::pair{30.9, true}, std::pair{31.0, false}}) {
        // The clock is moved on by days times 86400 plus 2 seconds from a point after the archive
        // was written. For example, 31.0 gives 2678402 seconds. The archive is kept at 30.9 days
        // and purged at 31.0.
        Run(doc, [&, days = days](CBackupEngine& run) {
            run.SetClock([&] {
                // duration<double> holds the fractional day, and duration_cast truncates it to the
                // system clock's tick.
                return created + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(days * 86400 + 2));
            });
        });
        EXPECT_EQ(platform::PathExists(old), kept) << days;
    }
    // A purged archive goes to the Trash, not away, and its index file is deleted.
    EXPECT_TRUE(platform::PathExists(user.TrashFiles() + "/Daily_Archived_Jan 01 2026 10'00.velarc"));
    EXPECT_FALSE(platform::PathExists(jobmodel::CBackupIndexFile(jobPath, old).GetPath()));
}

TEST_F(BackupRun, CorruptedBackupFailsVerification) {
    auto doc = NewJob({{6, data}});
    doc.m_JobOptions.m_nCompressionLevel = 0;  // stored, so the letter can be found and damaged
    const std::string status = Run(doc, [&](CBackupEngine&) {
        view.onStatus = [&](const std::string& text) {
            if (text != "Verifying Backup file...") return;
            std::string bytes = ReadFile(backup);
            // The entry is stored uncompressed, so its text lies raw in the file. Changing one
            // byte damages that entry's data but not the zip structure.
            const size_t at = bytes.find("Dear Ann");
            if (at != std::string::npos) bytes[at] = 'X';
            WriteFile(backup, bytes);
        };
    });
    // The damage is made after writing and before the test, so only verification can catch it.
    EXPECT_EQ(status, "Backup UNSUCCESSFUL, File verification FAILED, the backup data may be CORRUPT !!");
    EXPECT_TRUE(Has(LogText(), "CRITICAL ERROR: The backup file verification FAILED, the file may be corrupt !!"));
}

TEST_F(BackupRun, UnwritableDestinationAsksAndFails) {
    // A plain file named blocker sits where the backup's folder should be, so the backup file
    // cannot be created.
    WriteFile(user.Root() + "/blocker", "a file where a folder should be");
    auto doc = NewJob({{6, data}});
    backup = user.Root() + "/blocker/Daily.velarc";
    doc.m_BackupSettings.m_strBackupFile = backup;
    // The single queued answer is Retry for the first box, which reports error 503. A second box
    // with Retry/Cancel and the exclamation icon follows, and the run fails.
    messages.Answer(platform::IDRETRY);
    EXPECT_EQ(Run(doc), "Backup FAILED !!!");
    ASSERT_EQ(messages.Texts().size(), 2u);
    EXPECT_TRUE(Has(messages.Texts()[0], "Error 503: Cannot Open or Create the backup file " + backup + "\n\n"));
    EXPECT_EQ(messages.Messages()[1].style, platform::MB_RETRYCANCEL | platform::MB_ICONEXCLAMATION);
    EXPECT_TRUE(Has(LogText(), "Error 503: The backup file could not be opened !!"));
}

TEST_F(BackupRun, DamagedBackupIsReplacedAndPasswordChangeIsSaved) {
    // A zip cut short: its first entry's header, and nothing after.
    const std::string whole = user.Root() + "/whole.zip";
    ASSERT_EQ(testsupport::RunProgram("zip", {"-qj", whole, data + "/notes.md"}).exitCode, 0);
    // The 40-byte cut keeps a local header but no central directory, so the file cannot be read as
    // a whole zip.
    WriteFile(backup, ReadFile(whole).substr(0, 40));
    auto doc = NewJob({{6, data}});
    doc.m_JobOptions.m_bUsePassword = 1;
    doc.m_JobOptions.m_strPassword = "pw";
    // The password is marked as changed and saved into the job file. After the run, the flag read
    // back from that file must be 0.
    doc.m_JobOptions.m_bPasswordChanged = 1;
    ASSERT_TRUE(doc.OnSaveDocument(jobPath));
    // The damaged file cannot be looked into for old versions; it is replaced.
    EXPECT_EQ(Run(doc), "Backup COMPLETED, Archive file versions FAILED !");
    EXPECT_TRUE(Has(LogText(), "Archive Operation Failed, could not read backup information"));
    // 7z tests the new backup with password pw and must find every entry good.
    EXPECT_EQ(testsupport::RunProgram("7z", {"t", "-ppw", backup}).exitCode, 0);
    // The damaged backup goes to the Trash under its own name instead of being deleted.
    EXPECT_TRUE(platform::PathExists(user.TrashFiles() + "/Daily.velarc"));
    jobmodel::CAppDoc saved(jobmodel::DocHost::Runner);
    ASSERT_TRUE(saved.OnOpenDocument(jobPath));
    EXPECT_EQ(saved.m_JobOptions.m_bPasswordChanged, 0);
}

// The editor may save the job while a run goes on: the run clears only the
// flag it consumed, in the file as saved, and only for the password it used.
TEST_F(BackupRun, AJobSavedDuringARunKeepsWhatWasSaved) {
    for (const bool newPassword : {false, true}) {
        SCOPED_TRACE(newPassword ? "a new password saved meanwhile" : "the description saved meanwhile");
        auto doc = NewJob({{6, data}});
        doc.m_JobOptions.m_bUsePassword = 1;
        doc.m_JobOptions.m_strPassword = "pw";
        doc.m_JobOptions.m_bPasswordChanged = 1;
        ASSERT_TRUE(doc.OnSaveDocument(jobPath));
        bool savedMeanwhile = false;
        // onStatus fires at each stage. Only its first call opens the job as the editor and saves
        // it, so exactly one save lands mid-run.
        Run(doc, [&](CBackupEngine&) {
            view.onStatus = [&](const std::string&) {
                if (savedMeanwhile) return;
                savedMeanwhile = true;
                jobmodel::CAppDoc editor(jobmodel::DocHost::Editor);
                ASSERT_TRUE(editor.OnOpenDocument(jobPath));
                editor.m_BackupSettings.m_strDescription = "saved meanwhile";
                if (newPassword) editor.m_JobOptions.m_strPassword = "new";
                ASSERT_TRUE(editor.OnSaveDocument(jobPath));
            };
        });
        ASSERT_TRUE(savedMeanwhile);
        jobmodel::CAppDoc after(jobmodel::DocHost::Runner);
        ASSERT_TRUE(after.OnOpenDocument(jobPath));
        EXPECT_EQ(after.m_BackupSettings.m_strDescription, "saved meanwhile");
        EXPECT_EQ(after.m_JobOptions.m_strPassword, newPassword ? "new" : "pw");
        // Worked cases: if the description alone was saved meanwhile, the password is still pw,
        // the one the run used, so the flag ends at 0. If a new password was saved, the flag stays
        // 1 for that password.
        EXPECT_EQ(after.m_JobOptions.m_bPasswordChanged, newPassword ? 1 : 0);
        // The backup is deleted so the second pass starts with a first run again.
        fs::remove(backup);
    }
}

// A FIFO where the backup goes fails the run at once: opening it would
// wait for a writer forever.
TEST_F(BackupRun, ABackupPathThatIsAFifoFailsAtOnce) {
    fs::create_directories(fs::path(backup).parent_path());
    // Mode 0600 gives a FIFO only the owner can use, made where the backup file goes.
    ASSERT_EQ(::mkfifo(backup.c_str(), 0600), 0);
    auto doc = NewJob({{6, data}});
    EXPECT_EQ(Run(doc), "Backup FAILED !!!");
    EXPECT_TRUE(Has(LogText(), "is not a regular file (a FIFO, socket or device)")) << LogText();
    struct stat st {};
    // lstat looks at the path itself, confirming the run neither replaced nor followed the FIFO.
    ASSERT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

// Backup File set to a file of the user's: it is no zip, and nothing
// replaces it or moves it to the Trash.
TEST_F(BackupRun, ABackupPathThatIsNoZipIsLeftAlone) {
    // Two contents that are not zips: a short text and 70000 bytes of one repeated byte. Each must
    // be left exactly as written.
    for (const std::string& content : {std::string("Chapter 1\n"), std::string(70000, '\x7f')}) {
        WriteFile(backup, content);
        auto doc = NewJob({{6, data}});
        EXPECT_EQ(Run(doc), "Backup FAILED !!!");
        EXPECT_TRUE(Has(LogText(), backup + " is not a backup file: it was left as it is.")) << LogText();
        EXPECT_EQ(ReadFile(backup), content);
        EXPECT_FALSE(platform::PathExists(user.TrashFiles() + "/Daily.velarc"));
    }
}

// A stored copy that went bad fails verification once: the next run stores
// that file again, and the backup checks out whole.
// Verification reads what a run wrote and a seventh of the older entries
// each run: a byte flipped in an old entry is found within seven runs, and
// the run after that stores the file again.
TEST_F(BackupRun, ABackupWithADamagedEntryIsFoundWithinSevenRunsAndHeals) {
    auto doc = NewJob({{6, data}});
    doc.m_JobOptions.m_nCompressionLevel = 0;
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    // The letter's stored bytes change on the disk.
    std::string bytes = ReadFile(backup);
    // The backup was stored with compression level 0, so the letter's text is found raw. One
    // changed byte keeps the zip readable, but the entry no longer matches its stored CRC.
    const size_t at = bytes.find("Dear Ann,\n");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'F';
    WriteFile(backup, bytes);
    // A new file gives the next run something to write.
    WriteFile(data + "/letters/cy.txt", "Dear Cy,\n");
    int found = 0;
    // found records the number, 1 to 7, of the first run whose status was not success. The loop
    // stops there.
    for (int run = 1; run <= 7 && !found; ++run)
        if (Run(doc) != "Backup Completed Successfully.") found = run;
    ASSERT_NE(found, 0) << "seven runs never read the damaged entry";
    // Found by a run that wrote nothing, the backup is replaced at once;
    // else the next run stores the file again.
    EXPECT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_TRUE(Tested());
    // After healing, the letter reads back with its correct first byte.
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-p", backup, (data + "/letters/ann.txt").substr(1)}).out, "Dear Ann,\n");
    // Healed: the run after stores nothing again.
    EXPECT_EQ(Run(doc), "Backup Completed Successfully.");
    // A run that stores nothing updated shows "(none)" under Existing Files Updated.
    EXPECT_TRUE(Has(LogText(), "Existing Files Updated:\n=======================\n(none)")) << LogText();
}

// What a run writes is always read back: a copy damaged between the write
// and the test is found by the same run, whatever share it falls in.
TEST_F(BackupRun, VerificationReadsEveryEntryTheRunWrote) {
    auto doc = NewJob({{6, data}});
    doc.m_JobOptions.m_nCompressionLevel = 0;
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    // Seven runs each change bo.txt and damage its fresh copy once verification starts. Every run
    // must fail, whichever share of the older entries it also reads.
    for (int run = 0; run < 7; ++run) {
        const std::string letter = "Dear Bo number " + std::to_string(run) + ",\n";
        WriteFile(data + "/letters/bo.txt", letter);
        const std::string status = Run(doc, [&](CBackupEngine&) {
            view.onStatus = [&](const std::string& text) {
                if (text != "Verifying Backup file...") return;
                std::string stored = ReadFile(backup);
                const size_t at = stored.find(letter);
                // The new letter text must be found raw in the file. It is stored uncompressed
                // because the job's compression level is 0.
                ASSERT_NE(at, std::string::npos);
                stored[at] = 'F';
                WriteFile(backup, stored);
            };
        });
        EXPECT_NE(status, "Backup Completed Successfully.") << run;
        EXPECT_TRUE(Has(LogText(), "verification FAILED")) << LogText();
    }
}

TEST_F(BackupRun, CloseRulesFollowTheSettings) {
    const jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
    // Each case sets the two close settings, whether the only item is missing, and whether the
    // view is asked to close.
    struct Case {
        int closeWindows, closeIfSuccess;
        bool missingItem, expectClose;
    } cases[] = {{0, 0, false, false}, {1, 0, false, true}, {1, 1, false, true}, {1, 1, true, false},
                 {1, 0, true, true}};
    for (const auto& c : cases) {
        settings.SetCloseBackupWindows(c.closeWindows);
        settings.SetCloseIfSuccess(c.closeIfSuccess);
        auto doc = NewJob({{6, c.missingItem ? user.Root() + "/gone" : data}});
        // Verification is turned off for these runs.
        doc.m_JobOptions.m_bVerify = 0;
        Run(doc);
        EXPECT_EQ(view.closeRequested, c.expectClose) << c.closeWindows << c.closeIfSuccess << c.missingItem;
    }
}

TEST_F(BackupRun, ABackupWithADamagedDirectoryIsReplaced) {
    auto doc = NewJob({{6, data}});
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    const std::string good = ReadFile(backup);
    // The end-of-central-directory record is searched from the back. The first central header is
    // searched from the front, and the last one from the end record backward.
    const size_t end = good.rfind(std::string("PK\x05\x06", 4));
    const size_t first = good.find(std::string("PK\x01\x02", 4));
    const size_t last = good.rfind(std::string("PK\x01\x02", 4), end);
    ASSERT_NE(first, std::string::npos);
    // One byte of the first central header: signature, method, CRC, sizes,
    // name length, local offset, name; and of the last header's name.
    for (const size_t at : {first + 1, first + 10, first + 16, first + 20, first + 24, first + 28, first + 42,
                            first + 50, last + 48}) {
        // Each damaged byte is tried twice: once with the source unchanged and once with ann.txt
        // changed, so that the run also has a new copy to write.
        for (const bool changed : {false, true}) {
            std::string damaged = good;
            // XOR with 0x5a always changes the byte, whatever it was.
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
            WriteFile(backup, damaged);
            if (changed) WriteFile(data + "/letters/ann.txt", "Dear Ann, once more " + std::to_string(at) + "\n");
            const std::string status = Run(doc);
            // Either status is accepted. What matters is that the backup tests whole afterward and
            // still holds ann.txt.
            EXPECT_TRUE(status == "Backup COMPLETED, Archive file versions FAILED !" ||
                        status == "Backup Completed Successfully.")
                << at << (changed ? " changed: " : ": ") << status;
            EXPECT_TRUE(Tested()) << at << (changed ? " changed: " : ": ") << status;
            EXPECT_TRUE(Stored(data + "/letters/ann.txt")) << at;
        }
    }
}

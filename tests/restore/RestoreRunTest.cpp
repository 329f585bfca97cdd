/*
 * Runs whole restores on the page model and checks their results. Each fixture derives from
 * RestoreRun, which supplies `data`, `job`, `backup`, `user` and `messages`; its SetUp adds or
 * changes files and calls BackUp. Each test then builds a page with Page(job), ticks tree nodes
 * with Click, and sets the destination and overwrite fields. It checks the text RunRestore
 * returns, the files on disk, RestoreLog() and the recorded message texts. One table test checks
 * the overwrite and log-section decisions directly through SkipUnder and SkipLogKind, without
 * running a restore.
 */
#include "tests/restore/RestoreFixture.h"

#include <unistd.h>

using namespace restoretest;

namespace {

// The name is compared byte for byte after the restore, so the restore has to carry a name that is
// not valid UTF-8 without changing it.
const std::string kOddName = "caf\xe9.txt";  // Latin-1: not UTF-8

// Adds a file with an odd name, a symlink, a nonstandard mode and a set age to the sample tree,
// then backs the whole tree up, so one restore can check each of them.
class RestoreRoundTrip : public RestoreRun {
protected:
    void SetUp() override {
        RestoreRun::SetUp();
        WriteFile(data + "/letters/" + kOddName, "latin-1 name");
        // The link target is relative and is compared verbatim after the restore, so it must come
        // back unresolved.
        fs::create_symlink("ann.txt", data + "/letters/to-ann");
        ::chmod((data + "/notes.md").c_str(), 0751);
        // This runs before BackUp so that the times stored in the backup are the ones the test
        // compares on disk afterwards.
        SetAge(data, 7200);
        BackUp();
    }
};

TEST_F(RestoreRoundTrip, GivesEverythingBackToTheOriginalFolders) {
    // The stat is taken before the folder is deleted; after the restore, its mtime must match the
    // restored file's.
    const struct stat notesBefore = Stat(data + "/notes.md");
    // With the folder gone, every entry in the backup is restored as a newly added file.
    fs::remove_all(data);
    auto page = Page(job);
    // A job's backup holds absolute paths, so the page offers the original folders and selects
    // that mode by default.
    EXPECT_TRUE(page->m_bHasDriveRoots);
    EXPECT_EQ(page->m_nDestMode, restore::kOriginalFolders);
    // Clicking the root ticks the entire backup.
    page->Tree().Click(*page->Tree().Root());
    EXPECT_EQ(page->RunRestore(), "Restore Successful");

    EXPECT_EQ(ReadFile(data + "/letters/ann.txt"), "Dear Ann,\n");
    EXPECT_EQ(ReadFile(data + "/letters/" + kOddName), "latin-1 name");
    EXPECT_EQ(fs::read_symlink(data + "/letters/to-ann"), "ann.txt");
    EXPECT_TRUE(fs::is_directory(data + "/empty"));
    const struct stat notes = Stat(data + "/notes.md");
    // The 07777 mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
    // bits, so only the 0751 set by chmod is compared.
    EXPECT_EQ(notes.st_mode & 07777, 0751u);
    EXPECT_EQ(notes.st_mtime, notesBefore.st_mtime);

    const std::string log = RestoreLog();
    // The log opens with this header, followed by the path of the backup it read.
    EXPECT_TRUE(Has(log, "Starting Restore\nFrom Backup File : " + backup)) << log;
    // Seven files (the odd name and the link among them) and five folders made anew.
    EXPECT_TRUE(Has(log, "Files Added:   \t 12")) << log;
    EXPECT_TRUE(Has(log, data + "/notes.md")) << log;
    EXPECT_TRUE(Has(log, "Restore Successful")) << log;
}

// Ticks only the letters folder and restores it twice: once under one root keeping full paths, and
// once flattened into a single folder.
TEST_F(RestoreRoundTrip, ToAnotherFolderWithOrWithoutPaths) {
    auto page = Page(job);
    page->Tree().Click(Node(*page, data + "/letters"));
    const std::string kept = user.Root() + "/kept", flat = user.Root() + "/flat";

    page->m_nDestMode = restore::kAlternateFolder;
    page->m_strDestination = kept;
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    // In the alternate mode, the entry's absolute path is appended to the destination, so data's
    // full path appears below `kept`.
    EXPECT_EQ(ReadFile(kept + data + "/letters/bob.txt"), "Dear Bob,\n");
    // Only the ticked folder is restored, so notes.md stays out of `kept`.
    EXPECT_FALSE(fs::exists(kept + data + "/notes.md"));

    page->m_nDestMode = restore::kSpecificFolder;
    page->m_strDestination = flat;
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    std::vector<std::string> names;
    // The specific-folder mode drops every folder part, so only the four names from letters land
    // directly in `flat`, the link among them.
    for (const auto& e : fs::directory_iterator(flat)) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before being compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ann.txt", "bob.txt", kOddName, "to-ann"}));
}

// One backup, then the disk changed: A older on disk, B gone, C newer on disk.
class OverwriteRules : public RestoreRun {
protected:
    // These are set in SetUp after the base fixture has built `data`, and each case in the test
    // reads them.
    std::string a, b, c;
    void SetUp() override {
        RestoreRun::SetUp();
        a = data + "/letters/ann.txt";
        b = data + "/letters/bob.txt";
        c = data + "/notes.md";
        // The backup is taken before the edits, so it holds "Dear Ann,\n", "Dear Bob,\n" and "#
        // notes\n".
        BackUp();
        WriteFile(a, "older edit");
        // SetAge runs on letters after a is rewritten, which makes a older on disk than its stored
        // copy; c is written afterwards and is not aged, so it stays newer.
        SetAge(data + "/letters", 90000);
        fs::remove(b);
        WriteFile(c, "newer edit");
    }
};

// Each overwrite mode restores a, b and c over the changed disk; the test then checks which of
// them got their backed-up content back and what the log says.
TEST_F(OverwriteRules, EachRuleWritesWhatItSays) {
    struct Case {
        int mode;
        bool writesA, writesB, writesC;
    };
    const Case cases[] = {
        {restore::kRestoreAll, true, true, true},
        {restore::kOnlyExisting, true, false, true},
        {restore::kOnlyMissing, false, true, false},
        {restore::kOnlyNewer, true, true, false},  // a missing file is older than any copy
    };
    for (const Case& k : cases) {
        // Each case begins with a fresh tree and backup, because the previous case's restore
        // changed the files; the TearDown at the end of the loop pairs with this call.
        SetUp();
        auto page = Page(job);
        page->Tree().Click(Node(*page, data + "/letters"));
        // a and b are ticked through their folder, and c on its own.
        page->Tree().Click(Node(*page, c));
        page->m_nOverwriteMode = k.mode;
        EXPECT_EQ(page->RunRestore(), "Restore Successful") << k.mode;
        // A written file holds the backed-up text again; a skipped file keeps the edit made in
        // SetUp.
        EXPECT_EQ(ReadFile(a) == "Dear Ann,\n", k.writesA) << k.mode;
        EXPECT_EQ(fs::exists(b), k.writesB) << k.mode;
        EXPECT_EQ(ReadFile(c) == "# notes\n", k.writesC) << k.mode;
        const std::string log = RestoreLog();
        if (k.mode == restore::kOnlyExisting) {
            // Under kOnlyExisting, b is absent from disk and is skipped, so it is the first entry
            // under the Files Skipped heading.
            EXPECT_TRUE(Has(log, "Files Skipped:\n==============\n" + b)) << log;
        }
        if (k.mode == restore::kOnlyNewer) {
            // Under kOnlyNewer, c is newer on disk than its copy and is listed as not updated.
            EXPECT_TRUE(Has(log, "Existing Files Not Updated:\n===========================\n" + c)) << log;
        }
        if (k.mode == restore::kOnlyMissing) {
            // Under kOnlyMissing, only b is written: it counts as 1 added and 0 updated.
            EXPECT_TRUE(Has(log, "Files Added:   \t 1\nFiles Updated: \t 0")) << log;
        }
        TearDown();
    }
}

// Every restore mode against every state of the target: written, or the
// reason it is skipped with and the log section that reason lands in.
TEST(OverwriteRuleTable, EachModeDecidesEachTarget) {
    using zipcomponent::SkipReason;
    // The three states a target on disk can be in when an entry is about to be restored.
    enum Target { kMissing, kOlderOnDisk, kNewerOnDisk };
    struct Case {
        int mode;
        Target target;
        std::optional<SkipReason> skip;
        logbook::LogEntryKind section;
    };
    const Case cases[] = {
        {restore::kRestoreAll, kMissing, {}, logbook::kLogFileAdded},
        {restore::kRestoreAll, kNewerOnDisk, {}, logbook::kLogFileUpdated},
        {restore::kOnlyExisting, kMissing, zipcomponent::kSkipTargetMissing, logbook::kLogFileSkipped},
        {restore::kOnlyExisting, kOlderOnDisk, {}, logbook::kLogFileUpdated},
        {restore::kOnlyMissing, kMissing, {}, logbook::kLogFileAdded},
        {restore::kOnlyMissing, kOlderOnDisk, zipcomponent::kSkipTargetExists, logbook::kLogFileSkipped},
        {restore::kOnlyNewer, kMissing, {}, logbook::kLogFileAdded},
        {restore::kOnlyNewer, kOlderOnDisk, {}, logbook::kLogFileUpdated},
        {restore::kOnlyNewer, kNewerOnDisk, zipcomponent::kSkipTargetNewer, logbook::kLogFileNotUpdated},
    };
    for (const Case& k : cases) {
        // A missing target also passes `true` for "copy is newer". For example, with kOnlyNewer
        // and kMissing, no skip is returned and the section falls through to kLogFileAdded.
        const bool exists = k.target != kMissing;
        // With kOnlyNewer and kNewerOnDisk, `exists` is true and "copy is newer" is false, so
        // SkipUnder returns kSkipTargetNewer, which SkipLogKind maps to kLogFileNotUpdated.
        const auto skip = zipcomponent::SkipUnder(restore::OverwriteRuleFor(k.mode), exists,
                                                  k.target != kNewerOnDisk, zipcomponent::kSkipTargetNewer);
        EXPECT_EQ(skip, k.skip) << k.mode << " " << k.target;
        const logbook::LogEntryKind section =
            skip ? logbook::SkipLogKind(*skip) : exists ? logbook::kLogFileUpdated : logbook::kLogFileAdded;
        EXPECT_EQ(section, k.section) << k.mode << " " << k.target;
    }
    // A backup update skips what is not newer than its stored copy, and
    // logs it as not updated; failures are file errors in both logs.
    EXPECT_EQ(zipcomponent::SkipUnder({false, false, true}, true, false, zipcomponent::kSkipNotNewer),
              zipcomponent::kSkipNotNewer);
    // Some of these reasons map to the same section: two go to Excluded.
    EXPECT_EQ(logbook::SkipLogKind(zipcomponent::kSkipNotNewer), logbook::kLogFileNotUpdated);
    EXPECT_EQ(logbook::SkipLogKind(zipcomponent::kSkipExcluded), logbook::kLogFileExcluded);
    EXPECT_EQ(logbook::SkipLogKind(zipcomponent::kSkipSpecialFile), logbook::kLogFileExcluded);
    EXPECT_EQ(logbook::SkipLogKind(zipcomponent::kSkipUnreadableEntry), logbook::kLogFileSkipped);
    EXPECT_EQ(logbook::SkipLogKind(zipcomponent::kFailCannotOpen), logbook::kLogFileError);
}

// Adds a folder nested two levels under letters/old, so the tree has folders that stay unopened
// until asked for.
class ContentsTree : public RestoreRun {
protected:
    void SetUp() override {
        RestoreRun::SetUp();
        WriteFile(data + "/letters/old/1999/eve.txt", "Dear Eve,\n");
        BackUp();
    }
};

// A job's tree loads lazily: the root shows one child, "/", and a folder's children appear only
// once ExpandNode is called on it. A document opened on the zip itself reads every level at once.
TEST_F(ContentsTree, AJobListsItsTopLevelFirstAndFoldersWhenOpened) {
    auto page = Page(job);
    auto& tree = page->Tree();
    EXPECT_TRUE(tree.m_bLazyTree);
    SelectionNode* root = tree.Root();
    EXPECT_EQ(root->name, "Daily.velarc");
    EXPECT_EQ(root->state, selection::kNotSelected);  // loaded: the whole backup can be ticked
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(tree.GetItemPath(*root->children[0]), "/");

    SelectionNode& letters = Node(*page, data + "/letters");
    EXPECT_EQ(tree.GetItemPath(letters), data + "/letters");
    // A folder reached through Node is not yet expanded until ExpandNode is called on it.
    EXPECT_FALSE(restore::CRestoreTree::Expanded(letters));
    tree.ExpandNode(letters);
    std::vector<std::string> names;
    for (const auto& child : letters.children) names.push_back(child->name);
    EXPECT_EQ(names, (std::vector<std::string>{"old", "ann.txt", "bob.txt"}));  // folders first
    // Expanding letters does not expand "old" below it.
    EXPECT_FALSE(restore::CRestoreTree::Expanded(*letters.children[0]));

    // A zip opened for itself is read whole.
    jobmodel::CAppDoc zipDoc(jobmodel::DocHost::Editor);
    ASSERT_TRUE(zipDoc.OnOpenDocument(backup));
    auto whole = Page(zipDoc);
    EXPECT_FALSE(whole->Tree().m_bLazyTree);
    EXPECT_TRUE(restore::CRestoreTree::Expanded(Node(*whole, data + "/letters/old")));
    EXPECT_TRUE(whole->m_bHasDriveRoots);
}

// Ticking a folder whole also restores files in subfolders the tree never loaded.
TEST_F(ContentsTree, AFolderTickedWholeRestoresFoldersNeverOpened) {
    auto page = Page(job);
    SelectionNode& letters = Node(*page, data + "/letters");
    page->Tree().ExpandNode(letters);
    ASSERT_FALSE(letters.children.empty());
    EXPECT_FALSE(restore::CRestoreTree::Expanded(*letters.children[0]));  // "old", never opened
    page->Tree().Click(letters);
    page->m_nDestMode = restore::kAlternateFolder;
    page->m_strDestination = user.Root() + "/out";
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    EXPECT_EQ(ReadFile(user.Root() + "/out" + data + "/letters/old/1999/eve.txt"), "Dear Eve,\n");
}

TEST_F(ContentsTree, ExclusionsAndAFolderOfItsOwnFiles) {
    const std::string out = user.Root() + "/out";
    {
        auto page = Page(job);
        // Ticking data whole and then clicking two of its nodes leaves those two out, as the
        // checks below show.
        page->Tree().Click(Node(*page, data));
        page->Tree().Click(Node(*page, data + "/letters/old"));  // 7 -> 8
        page->Tree().Click(Node(*page, data + "/notes.md"));     // 7 -> 12
        page->m_nDestMode = restore::kAlternateFolder;
        page->m_strDestination = out;
        EXPECT_EQ(page->RunRestore(), "Restore Successful");
    }
    EXPECT_TRUE(fs::exists(out + data + "/letters/ann.txt"));
    EXPECT_TRUE(fs::exists(out + data + "/cache/big/blob.bin"));
    EXPECT_FALSE(fs::exists(out + data + "/letters/old"));
    EXPECT_FALSE(fs::exists(out + data + "/notes.md"));

    // The output from the first restore is cleared, so the second one is checked on its own.
    fs::remove_all(out);
    auto page = Page(job);
    // With subfolders excluded, clicking letters ticks only the files directly in it, so
    // old/1999/eve.txt stays behind.
    page->Tree().m_bIncludeSubfolders = false;
    page->Tree().Click(Node(*page, data + "/letters"));  // 5: its own files
    page->m_nDestMode = restore::kAlternateFolder;
    page->m_strDestination = out;
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    EXPECT_TRUE(fs::exists(out + data + "/letters/bob.txt"));
    EXPECT_FALSE(fs::exists(out + data + "/letters/old/1999/eve.txt"));
}

// A second run after ann.txt is edited leaves two backups in the list. The one at index 1 has
// _Archived_ in its path and still holds the first text of ann.txt, which its restore puts back
// over the edit.
TEST_F(ContentsTree, ArchiveZipsAreListedAndRestoreTheirOldVersions) {
    WriteFile(data + "/letters/ann.txt", "Dear Ann, again\n");
    jobmodel::CAppDoc run = NewJob({{6, data}});
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    auto page = Page(job);
    ASSERT_EQ(page->BackupList().size(), 2u);
    page->SelectBackup(1);
    EXPECT_NE(page->SelectedPath().find("_Archived_"), std::string::npos);
    page->Tree().Click(Node(*page, data + "/letters/ann.txt"));
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    EXPECT_EQ(ReadFile(data + "/letters/ann.txt"), "Dear Ann,\n");
}

// Backs up the plain sample tree without any changes.
class RestoreResults : public RestoreRun {
protected:
    void SetUp() override {
        RestoreRun::SetUp();
        BackUp();
    }
};

// Each refusal returns its text before anything is extracted, and no RestoreLog.rtf is created.
TEST_F(RestoreResults, RefusalsBeforeTheRunLeaveTheLogAlone) {
    auto page = Page(job);
    bool focus = false;
    // Nothing is ticked yet.
    EXPECT_FALSE(page->CheckRestoreInput(focus));
    EXPECT_EQ(page->RunRestore(), "There are no files selected to restore !!");
    page->Tree().Click(*page->Tree().Root());
    page->m_nDestMode = restore::kAlternateFolder;
    // A relative destination is refused, and CheckRestoreInput sets `focus` so the caller can move
    // focus to the destination field.
    page->m_strDestination = "relative/folder";
    EXPECT_FALSE(page->CheckRestoreInput(focus));
    EXPECT_TRUE(focus);
    EXPECT_EQ(page->RunRestore(), "The restore destination path is invalid.");
    WriteFile(user.Root() + "/a-file", "x");
    // The destination runs through a regular file, so creating it fails and the system's ENOTDIR
    // text is returned.
    page->m_strDestination = user.Root() + "/a-file/below";
    EXPECT_EQ(page->RunRestore(), platform::GetSystemErrorText(ENOTDIR));
    // The page has no destination mode with this value, so the input check fails and an internal
    // error is reported.
    page->m_nDestMode = 7;
    EXPECT_FALSE(page->CheckRestoreInput(focus));
    EXPECT_EQ(page->RunRestore(), "An Internal Error occured !!");
    EXPECT_FALSE(fs::exists(logFolder + "/RestoreLog.rtf"));
    // Three messages were shown: the ENOTDIR refusal was returned but not shown, and the internal
    // error was shown in a longer wording than the one returned.
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"There are no files selected to restore !!",
                                                          "The restore destination path is invalid.",
                                                          "An Internal Error occurred while trying to restore !!"}));
}

TEST_F(RestoreResults, CodesOfTheExtraction) {
    // Nothing left that matches: 509, a message and success.
    {
        auto page = Page(job);
        page->Tree().Click(Node(*page, data + "/notes.md"));
        // notes.md was ticked from the first backup's list. That backup is then replaced by one of
        // letters only, so the ticked entry no longer exists when RunRestore reads the file.
        jobmodel::CAppDoc other = NewJob({{6, data + "/letters"}});
        fs::remove(backup);
        ASSERT_EQ(Run(other), "Backup Completed Successfully.");
        EXPECT_EQ(page->RunRestore(), "Restore Successful");
        EXPECT_EQ(messages.Texts().back(), "There are no files to Restore !!!");
    }
    // A damaged backup fails with the component's text.
    {
        auto page = Page(job);
        page->Tree().Click(*page->Tree().Root());
        // The page still points at the same path, which now holds bytes that are not a zip.
        WriteFile(backup, "not a zip any more");
        EXPECT_EQ(page->RunRestore(), "Restore Failed !");
        EXPECT_TRUE(Has(RestoreLog(), "Error 50")) << RestoreLog();
        EXPECT_TRUE(Has(messages.Texts().back(), "Error 50"));
    }
}

TEST_F(RestoreResults, AbortStopsBetweenFiles) {
    // With data gone, each restored entry is logged as added, which is what the callback counts.
    fs::remove_all(data);
    auto page = Page(job);
    page->Tree().Click(*page->Tree().Root());
    int added = 0;
    // The callback runs during the run, so the abort is requested while files are being extracted,
    // right after the third one is added.
    page->m_onLogEntry = [&](const std::string&, int kind) {
        if (kind == logbook::kLogFileAdded && ++added == 3) page->RequestAbort();
    };
    EXPECT_EQ(page->RunRestore(), "Restore Aborted !");
    EXPECT_TRUE(Has(RestoreLog(), "User Aborted the Restore Process:\nSome files listed were NOT Restored."));
    // The abort leaves at least one of these three files unrestored.
    EXPECT_FALSE(fs::exists(data + "/scratch.tmp") && fs::exists(data + "/notes.md") &&
                 fs::exists(data + "/letters/bob.txt"));
}

TEST_F(RestoreResults, PasswordAskedCancelledAndGiven) {
    jobmodel::CAppDoc run = NewJob({{6, data}});
    run.m_JobOptions.m_bUsePassword = 1;
    run.m_JobOptions.m_strPassword = "s3cret";
    run.m_JobOptions.m_bPasswordChanged = 1;
    fs::remove(backup);
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    // notes.md is removed, so its presence afterwards shows whether it was restored.
    fs::remove(data + "/notes.md");

    auto page = Page(job);
    page->Tree().Click(Node(*page, data + "/notes.md"));
    int asked = 0;
    // Returning nullopt cancels the prompt, and the run ends as aborted without writing the file.
    page->m_askPassword = [&]() -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_EQ(page->RunRestore(), "Restore Aborted !");
    EXPECT_FALSE(fs::exists(data + "/notes.md"));
    EXPECT_TRUE(Has(RestoreLog(), "User Aborted the Restore Process:\nSome files listed were NOT Restored."));

    std::vector<std::string> answers{"wrong", "s3cret"};
    // After the first run, `asked` is 1. The first call reads index 0, "wrong", and sets it to 2;
    // the wrong password is refused and the prompt asks again, reads index 1 and sets it to 3.
    page->m_askPassword = [&]() -> std::optional<std::string> { return answers.at(asked++ - 1); };
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    EXPECT_EQ(ReadFile(data + "/notes.md"), "# notes\n");
    EXPECT_EQ(asked, 3);
}

TEST_F(RestoreResults, ADamagedEntryNeverReplacesTheFileOnDisk) {
    jobmodel::CAppDoc run = NewJob({{6, data}});
    // Level 0 with index 0 stores the data uncompressed, which is what lets the find below locate
    // the text.
    run.m_JobOptions.m_nCompressionIndex = 0;
    run.m_JobOptions.m_nCompressionLevel = 0;
    fs::remove(backup);
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    std::string bytes = ReadFile(backup);
    // Stored, not deflated: the file's text is in the zip as it is.
    const size_t at = bytes.find("# notes");
    ASSERT_NE(at, std::string::npos);
    // Changing one byte of the stored text damages the entry.
    bytes[at] = '%';
    WriteFile(backup, bytes);
    // The file on disk gets content of its own, so the test can show the damaged entry never
    // replaced it.
    WriteFile(data + "/notes.md", "kept");
    auto page = Page(job);
    page->Tree().Click(Node(*page, data + "/notes.md"));
    EXPECT_EQ(page->RunRestore(), "Some File Errors ocurred!");
    EXPECT_EQ(ReadFile(data + "/notes.md"), "kept");
    const std::string log = RestoreLog();
    // The failed file is logged with its path and an error code.
    EXPECT_TRUE(Has(log, data + "/notes.md   (Error Code ")) << log;
    EXPECT_FALSE(Has(log, "Files Updated: \t 1")) << log;
    // No file whose name starts with a dot is left in data after the failed write.
    for (const auto& e : fs::directory_iterator(data)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(RestoreResults, OwnerAndGroupComeBackForRootInTheOriginalFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give files away";
    // These ids are owner and group values chosen for the test; the restore into the original
    // folders must put them back.
    ASSERT_EQ(::chown((data + "/notes.md").c_str(), 1234, 5678), 0);
    jobmodel::CAppDoc run = NewJob({{6, data}});
    fs::remove(backup);
    ASSERT_EQ(Run(run), "Backup Completed Successfully.");
    fs::remove(data + "/notes.md");
    auto page = Page(job);
    page->Tree().Click(Node(*page, data + "/notes.md"));
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    EXPECT_EQ(Stat(data + "/notes.md").st_uid, 1234u);
    EXPECT_EQ(Stat(data + "/notes.md").st_gid, 5678u);
    // Elsewhere the files belong to whoever restores them.
    page->m_nDestMode = restore::kAlternateFolder;
    page->m_strDestination = user.Root() + "/out";
    EXPECT_EQ(page->RunRestore(), "Restore Successful");
    // Restored anywhere else, the file is owned by the user running the restore, which is uid 0
    // here.
    EXPECT_EQ(Stat(user.Root() + "/out" + data + "/notes.md").st_uid, 0u);
    // Other tools read the owner too.
    EXPECT_TRUE(Has(testsupport::RunProgram("unzip", {"-Zv", backup}).out, "Unix UID/GID"));
}

}  // namespace

/*
 * Tests how a backup run treats the disk it writes to: volume-name checks and relabelling, a drive
 * with no disk, spanning across simulated removable disks with verification and restore, the rules
 * for a disk that already holds files, and a backup folder found on another volume than before.
 * Removable drives are simulated through the file named by VELLORA_MEDIA, one tab-separated line
 * per drive giving its folder, kind, file system and label. The messages a run shows go to a
 * service whose answers each test sets beforehand. The last two tests clear the variable, so the
 * run sees the real mounts.
 */
#include "engine/BackupEngine.h"

#include "platform/FileSystem.h"
#include "platform/Volumes.h"
#include "tests/support/InstalledMessages.h"
#include "tests/support/IsolatedUser.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <map>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace engine;
using testsupport::WriteFile;

namespace {


// Each test gets an isolated user root holding a drive folder at media/usb, declared removable
// with label OTHER, a data folder holding a.txt, and the log folder.
class RemovableMedia : public ::testing::Test {
protected:
    testsupport::IsolatedUser user;
    testsupport::InstalledMessages messages;
    CNullRunView view;
    std::string usb, media, data;

    void SetUp() override {
        usb = user.Root() + "/media/usb";
        media = user.Root() + "/media.txt";
        data = user.Root() + "/data";
        std::filesystem::create_directories(usb);
        WriteFile(data + "/a.txt", "a");
        Declare("OTHER");
        // The third argument, 1, overwrites any value already in the environment.
        setenv("VELLORA_MEDIA", media.c_str(), 1);
        jobmodel::CSettingsRegistry(jobmodel::Hive::CurrentUser).SetLogFolder(user.Root());
    }
    // Unsetting the variable keeps the simulated drive from reaching later tests in the same
    // process.
    void TearDown() override { unsetenv("VELLORA_MEDIA"); }
    // A job that spans disks, stores files as they are and writes to the drive.
    jobmodel::CAppDoc SpanningJob(int nonEmptyAction = jobmodel::kAppendFiles) {
        jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
        doc.OnNewDocument();
        doc.m_BackupSettings.m_strBackupFile = usb + "/Backups/Daily.velarc";
        doc.m_BackupSettings.m_items.AddItem(data, jobmodel::kStateFolderTree, 16);
        doc.m_JobOptions.m_nDiskSpanning = jobmodel::kSpanAlways;
        doc.m_JobOptions.m_nNonEmptyDiskAction = nonEmptyAction;
        doc.m_JobOptions.m_nCompressionLevel = 0;
        doc.m_JobOptions.m_nCompressionIndex = 0;
        doc.m_JobOptions.m_bVerify = 0;
        doc.OnSaveDocument(user.Root() + "/Daily.vlj");
        return doc;
    }
    // A job that backs the data folder up to `backupFile`, without verifying.
    jobmodel::CAppDoc PlainJob(const std::string& backupFile) {
        jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
        doc.OnNewDocument();
        doc.m_BackupSettings.m_strBackupFile = backupFile;
        doc.m_BackupSettings.m_items.AddItem(data, jobmodel::kStateFolderTree, 16);
        doc.m_JobOptions.m_bVerify = 0;
        doc.OnSaveDocument(user.Root() + "/Daily.vlj");
        return doc;
    }
    // Each call builds a fresh engine over the same document and settings, so a test can run one
    // job several times and compare the results.
    std::string RunJob(jobmodel::CAppDoc& doc) {
        const jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
        CBackupEngine engine(doc, settings, view);
        engine.RunBackup();
        return engine.FinalStatus();
    }
    // Rewrites the whole media file, so the usb folder is the only drive declared, with the given
    // label.
    void Declare(const std::string& label) { WriteFile(media, usb + "\tremovable\tvfat\t" + label + "\n"); }
    // Records a failure if reading the label does not return 0.
    std::string Label() {
        std::string label;
        EXPECT_EQ(platform::GetVolumeLabel(usb, label), 0);
        return label;
    }
    // Runs a job that requires volume name BACKUP. With `withMissingItem`, the job also lists a
    // file that does not exist, which ends the run with warnings instead of a clean result.
    std::string Run(bool withMissingItem = false) {
        jobmodel::CAppDoc doc(jobmodel::DocHost::Runner);
        doc.OnNewDocument();
        doc.m_BackupSettings.m_strBackupFile = usb + "/Backups/Daily.velarc";
        doc.m_BackupSettings.m_items.AddItem(data, jobmodel::kStateFolderTree, 16);
        if (withMissingItem) doc.m_BackupSettings.m_items.AddItem(user.Root() + "/gone", jobmodel::kStateFile, 32);
        doc.m_JobOptions.m_bUseVolumeName = 1;
        doc.m_JobOptions.m_strVolumeName = "BACKUP";
        doc.m_JobOptions.m_bVerify = 0;
        doc.OnSaveDocument(user.Root() + "/Daily.vlj");
        const jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
        CBackupEngine run(doc, settings, view);
        run.RunBackup();
        return run.FinalStatus();
    }
};

}  // namespace

TEST(VolumeNames, NineCharactersTrailingSpacesAndCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"BACKUPDISK1", "backupdisk", true}, {"BACKUP   01", "BACKUP", true}, {"BACKUP", "backup  ", true},
                 {"BACKUP", "BACKUPS", false},         {"", "", true},                  {"A", "", false}};
    // Names are compared on their first nine characters, ignoring case and trailing spaces.
    // BACKUPDISK1 and backupdisk both cut to BACKUPDIS. BACKUP   01 cuts to BACKUP plus spaces,
    // which drop away. BACKUP and BACKUPS still differ at the seventh character.
    for (const auto& c : cases) EXPECT_EQ(CBackupEngine::SameVolumeName(c.a, c.b), c.same) << c.a << "|" << c.b;
}

TEST(Volumes, TheRootFileSystemIsAFixedDrive) {
    platform::VolumeInfo info;
    ASSERT_EQ(platform::GetVolumeInfo("/", info), 0);
    EXPECT_EQ(info.root, "/");
    // On a real system the root is not a removable drive, and it reports a file system name.
    EXPECT_NE(info.type, platform::DriveType::Removable);
    EXPECT_FALSE(info.fileSystem.empty());
}

TEST_F(RemovableMedia, IgnoreLabelsTheDiskAndACleanRunKeepsTheLabel) {
    messages.Answer(platform::IDIGNORE);
    // Ignore, given to the one volume-name question, lets the run go on with this disk.
    EXPECT_EQ(Run(), "Backup Completed Successfully.");
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              "The Volume Name ' OTHER ' currently in drive " + usb +
                  "\ndoes not match the Volume Name ' BACKUP ' required for this backup !\n\n- Insert the backup disk "
                  "with the volume name ' BACKUP '\n  and press Retry to continue.\n- Press Ignore to rename the "
                  "volume and use this disk.\n- Press Abort to Cancel.\n");
    // The disk is renamed to the required name, padded to nine characters and followed by disk
    // number 01, and a clean run leaves that label in place.
    EXPECT_EQ(Label(), "BACKUP   01");
    // unzip -tq tests the archive quietly, and exit code 0 means it reads as a valid zip.
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-tq", usb + "/Backups/Daily.velarc"}).exitCode, 0);
}

TEST_F(RemovableMedia, ARunThatIsNotCleanPutsTheOldLabelBack) {
    messages.Answer(platform::IDIGNORE);
    // The missing item turns the result into warnings, and the drive gets OTHER back.
    EXPECT_EQ(Run(true), "Backup COMPLETED, Some FILE WARNINGS Occurred !!!");
    EXPECT_EQ(Label(), "OTHER");
}

TEST_F(RemovableMedia, MatchingDiskRunsWithoutQuestionsAndAbortEndsTheRun) {
    // Lower-case backup matches BACKUP, so no question is asked and the label is left as it was.
    Declare("backup");
    EXPECT_EQ(Run(), "Backup Completed Successfully.");
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(Label(), "backup");

    Declare("OTHER");
    // Abort, given to the mismatch question, ends the run.
    messages.Answer(platform::IDABORT);
    EXPECT_EQ(Run(), "Backup ABORTED !!!");
}

TEST_F(RemovableMedia, AMissingDiskIsNotAccessibleAndNothingLandsInTheMountPoint) {
    // With the drive folder gone there is no disk. Even after Retry the run aborts, having shown
    // two messages, the first saying the drive is not accessible.
    std::filesystem::remove_all(usb);
    messages.Answer(platform::IDRETRY);
    EXPECT_EQ(Run(), "Backup ABORTED !!!");
    ASSERT_EQ(messages.Texts().size(), 2u);
    EXPECT_EQ(messages.Texts()[0].rfind(usb + " is not accessible.\n", 0), 0u);
    // The run did not create the mount folder in order to write into it.
    EXPECT_FALSE(platform::PathExists(usb));
}

namespace {

// Swaps simulated disks when the run asks for one: the disk in the drive
// goes to a shelf with its label, and a blank disk (while writing) or the
// shelved one asked for (while verifying) takes its place.
class DiskSwapper : public platform::IMessageService {
public:
    // `drive` is the simulated drive folder, and `shelf` is where taken-out disks are kept as
    // disk<n> folders.
    DiskSwapper(std::string drive, std::string shelf, std::string media)
        : m_drive(std::move(drive)), m_shelf(std::move(shelf)), m_media(std::move(media)) {}
    // Answers by the text's opening words: a request for the next disk while writing, a request
    // for a disk while verifying, or a volume-name question; any other message gets SafeAnswer for
    // its style.
    int Show(const std::string& text, const std::string&, unsigned style) override {
        texts.push_back(text);
        // This check comes first; the verification request starts with other words, so it falls
        // through to the next check.
        if (text.rfind("Please Insert Disk No.", 0) == 0) {
            // With cancelDisks set, the first disk request is refused and nothing is moved.
            if (cancelDisks) return platform::IDCANCEL;
            std::string label;
            // The full disk's label is read before the disk leaves the drive, so tests can see how
            // the run named each disk.
            platform::GetVolumeLabel(m_drive, label);
            labels.push_back(label);
            TakeOut();
            // A blank disk goes in.
            ++m_inDrive;
            // The blank disk is a new, empty drive folder with an empty label, numbered one past
            // the disk just shelved.
            std::filesystem::create_directories(m_drive);
            std::string error;
            platform::SetVolumeLabel(m_drive, "", error);
            return platform::IDOK;
        }
        const std::string verify = "Backup File Verification:\nPlease Insert Disk No. ";
        if (text.rfind(verify, 0) == 0) {
            // The disk number comes right after the prefix, and stoi reads the digits and stops at
            // the text that follows.
            Insert(std::stoi(text.substr(verify.size())));
            return platform::IDOK;
        }
        // Volume-name mismatches are always ignored, so blank disks get relabelled.
        if (text.rfind("The Volume Name", 0) == 0) return platform::IDIGNORE;
        return platform::SafeAnswer(style);
    }
    // Swaps the disk in the drive for one from the shelf, labels and all.
    void Insert(int disk) {
        // The disk now in the drive is shelved first, under its own number, before the requested
        // disk moves in.
        TakeOut();
        std::filesystem::rename(Shelved(disk), m_drive);
        std::string error;
        platform::SetVolumeLabel(m_drive, m_labels[disk], error);
        m_inDrive = disk;
    }
    std::string Shelved(int disk) const { return m_shelf + "/disk" + std::to_string(disk); }
    std::vector<std::string> texts;
    std::vector<std::string> labels;  // of each disk taken out while writing
    bool cancelDisks = false;

private:
    // Stores the label under the current disk number before moving the folder away, so Insert can
    // give the label back later.
    void TakeOut() {
        platform::GetVolumeLabel(m_drive, m_labels[m_inDrive]);
        std::filesystem::rename(m_drive, Shelved(m_inDrive));
    }
    std::string m_drive, m_shelf, m_media;
    // The disk in the drive when the run starts counts as disk 1.
    int m_inDrive = 1;
    std::map<int, std::string> m_labels;
};

}  // namespace

TEST_F(RemovableMedia, ABackupSpansThreeDisksAndRestoresFromThem) {
    std::string random(150000, '\0');
    // Builds 150000 bytes of fixed content, enough that this backup spans three disks, and the
    // restore can compare them byte for byte.
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(data + "/big.bin", random);
    WriteFile(data + "/small.txt", "small");
    // The first disk starts with an empty label, yet the run names it BACKUP   01, as `labels`
    // shows.
    WriteFile(media, usb + "\tremovable\tvfat\t\t70000\n");  // a blank first disk
    const std::string shelf = user.Root() + "/shelf";
    std::filesystem::create_directories(shelf);
    DiskSwapper swapper(usb, shelf, media);
    // The swapper answers the run's messages only for the length of the run, and the fixture's
    // service is put back right after.
    platform::SetMessageService(&swapper);

    jobmodel::CAppDoc doc = SpanningJob();
    doc.m_JobOptions.m_bUseVolumeName = 1;
    doc.m_JobOptions.m_strVolumeName = "BACKUP";
    doc.m_JobOptions.m_bVerify = 1;
    const jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
    CBackupEngine run(doc, settings, view);
    run.RunBackup();
    platform::SetMessageService(&messages);

    EXPECT_EQ(run.FinalStatus(), "Backup Completed Successfully.");
    // Verification asked for the first two disks back.
    EXPECT_NE(std::find(swapper.texts.begin(), swapper.texts.end(),
                        "Backup File Verification:\nPlease Insert Disk No. 1 into drive " + usb +
                            "\n\nPress OK to continue or Cancel to abort."),
              swapper.texts.end());
    // Each disk taken out while writing carries the required name and its own number.
    EXPECT_EQ(swapper.labels, (std::vector<std::string>{"BACKUP   01", "BACKUP   02"}));
    // Brings the last disk back, whatever verification left in the drive, so its label can be
    // checked.
    swapper.Insert(3);
    EXPECT_EQ(Label(), "BACKUP   03");
    EXPECT_NE(std::find(swapper.texts.begin(), swapper.texts.end(),
                        "Please Insert Disk No. 2 into drive " + usb + "\n\nPress OK to continue or Cancel to abort."),
              swapper.texts.end());
    std::vector<std::string> summary = run.Log().Entries(logbook::kLogSummary);
    run.Log().AddSummaryLines(summary);
    EXPECT_EQ(summary.back().rfind("File Spans 3 Disks:\n", 0), 0u);
    // The statistics come from the last part's directory, whatever disk
    // verification left in the drive.
    EXPECT_TRUE(run.Log().Entries(logbook::kLogSystemError).empty());
    EXPECT_NE(summary.back().find("Folders & Files in Backup File:   \t 4\n"), std::string::npos) << summary.back();

    // A restore asks for each disk in turn; here the shelf hands them back.
    for (const char* part : {"/Backups/Daily.z01", "/Backups/Daily.z02"}) std::filesystem::remove(usb + part);
    struct ShelfEvents : zipcomponent::IXceedZipEvents {
        std::string shelf, drive;
        std::vector<int> asked;
        // Copies part `disk` from its shelved disk into the drive and lets the restorer go on;
        // `asked` keeps the order of the requests.
        void DiskRequest(int disk, bool& goOn) override {
            asked.push_back(disk);
            const std::string name = "/Backups/Daily.z0" + std::to_string(disk);
            std::filesystem::copy_file(shelf + "/disk" + std::to_string(disk) + name, drive + name);
            goOn = true;
        }
    } shelfEvents;
    shelfEvents.shelf = shelf;
    shelfEvents.drive = usb;
    zipcomponent::CXceedZip restorer(&shelfEvents);
    restorer.m_strArchivePath = usb + "/Backups/Daily.velarc";
    restorer.m_strExtractFolder = user.Root() + "/from-disks";
    ASSERT_EQ(restorer.ExtractFiles(), zipcomponent::kResultSuccess);
    EXPECT_EQ(shelfEvents.asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(testsupport::ReadFile(user.Root() + "/from-disks" + data + "/big.bin"), random);

    // The three parts side by side read as one backup.
    const std::string joined = user.Root() + "/joined";
    std::filesystem::create_directories(joined);
    std::filesystem::copy_file(shelf + "/disk1/Backups/Daily.z01", joined + "/Daily.z01");
    std::filesystem::copy_file(shelf + "/disk2/Backups/Daily.z02", joined + "/Daily.z02");
    std::filesystem::copy_file(usb + "/Backups/Daily.velarc", joined + "/Daily.velarc");
    zipcomponent::CXceedZip reader;
    reader.m_strArchivePath = joined + "/Daily.velarc";
    EXPECT_EQ(reader.TestArchive(true), zipcomponent::kResultSuccess);
    reader.m_strExtractFolder = user.Root() + "/restore";
    ASSERT_EQ(reader.ExtractFiles(), zipcomponent::kResultSuccess);
    EXPECT_EQ(testsupport::ReadFile(user.Root() + "/restore" + data + "/big.bin"), random);
    EXPECT_EQ(testsupport::ReadFile(user.Root() + "/restore" + data + "/small.txt"), "small");
}

TEST_F(RemovableMedia, CancelAtADiskPromptAbortsTheRun) {
    WriteFile(data + "/big.bin", std::string(150000, 'x'));
    // The disk already carries the label BACKUP, and kSpanEnable replaces the spanning job's
    // kSpanAlways.
    WriteFile(media, usb + "\tremovable\tvfat\tBACKUP\t70000\n");
    DiskSwapper swapper(usb, user.Root(), media);
    // The first request for another disk is cancelled.
    swapper.cancelDisks = true;
    platform::SetMessageService(&swapper);
    jobmodel::CAppDoc doc = SpanningJob();
    doc.m_JobOptions.m_nDiskSpanning = jobmodel::kSpanEnable;
    const jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
    CBackupEngine run(doc, settings, view);
    run.RunBackup();
    platform::SetMessageService(&messages);
    EXPECT_EQ(run.FinalStatus(), "Backup ABORTED !!!");
    const auto errors = run.Log().Entries(logbook::kLogSystemError);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "The backup process was aborted while requesting a disk!!\n"),
              errors.end());
    // The first disk, still in the drive, keeps no part of the given-up backup.
    EXPECT_FALSE(platform::PathExists(usb + "/Backups/Daily.z01"));
}

// The rules hold for the first disk whether the backup needs more disks
// or fits on the one in the drive.
TEST_F(RemovableMedia, EachNonEmptyDiskRule) {
    struct Case {
        int action;
        const char* status;
        bool foreignKept;
    } cases[] = {
        {jobmodel::kEraseFiles, "Backup Completed Successfully.", false},
        {jobmodel::kAppendFiles, "Backup Completed Successfully.", true},
        {jobmodel::kAskForDisk, "Backup ABORTED !!!", true},  // the next disk is refused
        {jobmodel::kAbortBackup, "Backup ABORTED !!!", true},
    };
    // Each rule runs twice: first with big.bin, so the backup spans disks, and then without it, so
    // the backup fits on the first disk.
    for (const bool fits : {false, true}) {
        // The first pass writes big.bin and the second pass removes it, so the loop's order, false
        // then true, matters.
        if (fits)
            std::filesystem::remove(data + "/big.bin");
        else
            WriteFile(data + "/big.bin", std::string(150000, 'y'));
        for (const auto& c : cases) {
            const std::string what = std::to_string(c.action) + (fits ? " on one disk" : " across disks");
            // Every case starts with a fresh drive that holds someone else's file, an empty shelf
            // and a blank disk declared.
            std::filesystem::remove_all(usb);
            std::filesystem::remove_all(user.Root() + "/shelf");
            std::filesystem::create_directories(user.Root() + "/shelf");
            WriteFile(usb + "/letter.doc", "someone else's file");
            WriteFile(media, usb + "\tremovable\tvfat\t\t70000\n");
            DiskSwapper swapper(usb, user.Root() + "/shelf", media);
            // Under kAskForDisk the run asks for another disk, and cancelling that request leads
            // to the abort the case expects.
            swapper.cancelDisks = c.action == jobmodel::kAskForDisk;
            platform::SetMessageService(&swapper);
            jobmodel::CAppDoc doc = SpanningJob(c.action);
            const jobmodel::CSettingsRegistry settings(jobmodel::Hive::CurrentUser);
            CBackupEngine run(doc, settings, view);
            run.RunBackup();
            platform::SetMessageService(&messages);
            EXPECT_EQ(run.FinalStatus(), c.status) << what;
            // The foreign file counts as kept whether it is still in the drive or went to the
            // shelf with disk 1 when a second disk came in.
            const bool kept = platform::PathExists(usb + "/letter.doc") ||
                              platform::PathExists(user.Root() + "/shelf/disk1/letter.doc");
            EXPECT_EQ(kept, c.foreignKept) << what;
            if (fits) {
                // A backup that fits never asks for a second disk, so disk 1 never reaches the
                // shelf.
                EXPECT_FALSE(std::filesystem::exists(user.Root() + "/shelf/disk1")) << what;
            }
            const bool written = platform::PathExists(usb + "/Backups/Daily.velarc");
            // The backup's last part exists only after a successful run.
            EXPECT_EQ(written, std::string(c.status) == "Backup Completed Successfully.") << what;
            if (c.action == jobmodel::kAbortBackup) {
                const auto errors = run.Log().Entries(logbook::kLogSystemError);
                ASSERT_FALSE(errors.empty());
                EXPECT_EQ(errors[0].rfind("The backup was aborted when a disk was inserted that was not empty !!", 0),
                          0u)
                    << what;
            }
        }
    }
}

// The folder a desktop mounted a disk on stays behind, empty, when the disk
// is taken out. A run writes nothing into it and says the disk is not
// there; with a disk mounted on it again, the backup goes on that disk.
TEST_F(RemovableMedia, AnEmptyMediaFolderIsADriveWithNoDisk) {
    // With no media file, the run sees the real mounts, including those under /media, where
    // desktops mount removable disks for each user.
    unsetenv("VELLORA_MEDIA");
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // Creating this folder needs write rights under /media, and without them the test skips.
    const std::string userFolder = std::string("/media/") + me->pw_name;
    const bool hadUserFolder = std::filesystem::exists(userFolder);
    const std::string disk = userFolder + "/VELLORA-TEST-" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::create_directories(disk, ec);
    if (ec) GTEST_SKIP() << "cannot make " << disk << ": " << ec.message();
    // Runs on every way out: it unmounts if anything is mounted, removes the test folder, and
    // removes the user's /media folder only if the test made it.
    struct Cleanup {
        std::string disk, userFolder;
        bool hadUserFolder;
        ~Cleanup() {
            ::umount2(disk.c_str(), MNT_DETACH);
            ::rmdir(disk.c_str());
            if (!hadUserFolder) ::rmdir(userFolder.c_str());
        }
    } cleanup{disk, userFolder, hadUserFolder};

    jobmodel::CAppDoc doc = PlainJob(disk + "/Daily.velarc");
    auto run = [&] { return RunJob(doc); };
    // The folder exists but nothing is mounted on it, so the run stops before writing and leaves
    // the folder empty.
    EXPECT_EQ(run(), "Backup ABORTED !!!");
    EXPECT_TRUE(std::filesystem::is_empty(disk));
    ASSERT_FALSE(messages.Texts().empty());
    EXPECT_EQ(messages.Texts()[0].rfind(disk + " is not accessible.\n", 0), 0u) << messages.Texts()[0];

    // A 4 MB tmpfs stands in for the disk; mounting needs privileges, hence the skip.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a disk here: " << std::strerror(errno);
    // The same job, run again, now writes to the mounted disk.
    EXPECT_EQ(run(), "Backup Completed Successfully.");
    EXPECT_TRUE(platform::PathExists(disk + "/Daily.velarc"));
}

// A fixed mount point whose disk is not mounted is a folder on the system
// disk: the run that finds its backup folder on another volume than last
// time writes nothing there, unless the user takes the new volume on.
TEST_F(RemovableMedia, AFixedMountPointWithoutItsDiskIsNotWrittenTo) {
    unsetenv("VELLORA_MEDIA");
    const std::string mountPoint = user.Root() + "/mnt/backup";
    std::filesystem::create_directories(mountPoint);
    // The mount point gets a tmpfs for the first run, and mounting needs privileges, hence the
    // skip.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a disk here: " << std::strerror(errno);
    struct Cleanup {
        std::string mountPoint;
        ~Cleanup() { ::umount2(mountPoint.c_str(), MNT_DETACH); }
    } cleanup{mountPoint};

    jobmodel::CAppDoc doc = PlainJob(mountPoint + "/Backups/Daily.velarc");
    auto run = [&] { return RunJob(doc); };
    // The first run succeeds on the tmpfs, which becomes the volume the backup was written to.
    EXPECT_EQ(run(), "Backup Completed Successfully.");
    // A plain unmount without MNT_DETACH must succeed, so the folder is bare afterwards.
    ASSERT_EQ(::umount2(mountPoint.c_str(), 0), 0);

    messages.Clear();
    // The folder now lies on the system disk, so the run fails, writes nothing, and shows one
    // message naming the expected volume.
    EXPECT_EQ(run(), "Backup FAILED !!!");
    EXPECT_TRUE(std::filesystem::is_empty(mountPoint));
    ASSERT_EQ(messages.Texts().size(), 1u);
    const std::string told = messages.Texts()[0];
    EXPECT_EQ(told.rfind("The backup folder " + mountPoint + "/Backups is not on the disk this backup was written "
                         "to.\nExpected: tmpfs on " + mountPoint + "\nFound: ",
                         0),
              0u)
        << told;

    // Another folder is a backup the user moved: its volume is taken as it is.
    doc.m_BackupSettings.m_strBackupFile = user.Root() + "/elsewhere/Daily.velarc";
    // The backup, moved to a new folder, is written without any question.
    EXPECT_EQ(run(), "Backup Completed Successfully.");
    // Back to the mount point, the disk still out: the user takes the system
    // disk on, and from then on that is the backup's volume.
    doc.m_BackupSettings.m_strBackupFile = mountPoint + "/Backups/Daily.velarc";
    EXPECT_EQ(run(), "Backup Completed Successfully.");
    // Remounting makes the volume differ from the one taken on last.
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m"), 0);
    messages.Clear();
    // Refusing the new volume fails the run, and accepting it lets the run write to the tmpfs.
    messages.Answer(platform::IDNO);
    EXPECT_EQ(run(), "Backup FAILED !!!");
    messages.Answer(platform::IDYES);
    EXPECT_EQ(run(), "Backup Completed Successfully.");
    EXPECT_TRUE(platform::PathExists(mountPoint + "/Backups/Daily.velarc"));
    messages.Clear();
    // Once taken on, the tmpfs raises no question on the next run.
    EXPECT_EQ(run(), "Backup Completed Successfully.");
    EXPECT_TRUE(messages.Texts().empty());
}

#include "tests/zipcomponent/ZipFixture.h"

#include "platform/FileSystem.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/SplitArchive.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/mount.h>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zipcomponent;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::ZipTest;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 rng(seed);
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether no file lies anywhere below a folder.
bool HoldsNoFile(const std::string& folder) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_directory()) return false;
    return true;
}

// The parts a split archive of `total` parts should consist of, sorted.
std::vector<std::string> PartNames(const std::string& archive, int total) {
    std::vector<std::string> names;
    for (int i = 1; i <= total; ++i) names.push_back(platform::FileNamePart(PartPath(archive, i, total)));
    std::sort(names.begin(), names.end());
    return names;
}

class SplitUpdate : public ZipTest {
protected:
    std::string backupFolder;

    void SetUp() override {
        ZipTest::SetUp();
        user.SetEnv("TMPDIR", user.Root() + "/tmp");
        std::filesystem::create_directories(user.Root() + "/tmp");
        backupFolder = user.Root() + "/backup";
        archive = backupFolder + "/Backup.zip";  // Info-ZIP joins only .zip names
        zip.m_strArchivePath = archive;
        zip.m_nPartSizeLimit = 65536;
    }

    // 7-Zip reads the parts as they are; Info-ZIP joins them and finds every
    // entry whole, where none crosses more than one part boundary (its own
    // splits fail it beyond that).
    void ExpectPeersReadTheParts(bool infoZip, const std::string& password = "") {
        if (infoZip) {
            const std::string joined = user.Root() + "/joined.zip";
            std::filesystem::remove(joined);
            auto join = Peer("zip", {"-s", "0", archive, "--out", joined});
            ASSERT_EQ(join.exitCode, 0) << join.out << join.err;
            auto test = Peer("unzip", {"-tq", joined});
            EXPECT_EQ(test.exitCode, 0) << test.out;
        }
        auto sevenZip = Peer("7z", {"t", "-p" + password, archive});
        EXPECT_NE(sevenZip.out.find("Everything is Ok"), std::string::npos) << sevenZip.out;
    }

    // Restores the backup and holds it to the tree.
    void ExpectRestoresTheTree(const std::vector<std::string>& files) {
        const std::string out = user.Root() + "/restore";
        std::filesystem::remove_all(out);
        CXceedZip reader(&events);
        reader.m_strArchivePath = archive;
        reader.m_strArchivePassword = zip.m_strArchivePassword;
        reader.m_strExtractFolder = out;
        ASSERT_EQ(reader.ExtractFiles(), kResultSuccess);
        for (const auto& f : files) EXPECT_EQ(ReadFile(out + data + f), ReadFile(data + f)) << f;
    }

    // Nothing but the parts in the backup's folder, nothing in the
    // temporary folder.
    void ExpectOnlyTheParts() {
        EXPECT_EQ(FolderNames(backupFolder), PartNames(archive, CountDisks(archive)));
        EXPECT_TRUE(HoldsNoFile(user.Root() + "/tmp"));
    }
};

}  // namespace

// Each way an update is written: our own writer copying the stored entries
// into new parts, and libzip (stored entries, a password) on a joined copy.
TEST_F(SplitUpdate, ChangedAndNewFilesGoIntoThePartsAndTheRestStays) {
    const struct {
        const char* what;
        int level;
        const char* password;
    } cases[] = {{"packed", 6, ""}, {"stored", 0, ""}, {"password", 6, "s3cret"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(backupFolder);
        std::filesystem::create_directories(backupFolder);
        WriteFile(data + "/sub/b.txt", "bee\n");
        SetTime(data + "/sub/b.txt", 1700000005);
        std::filesystem::remove(data + "/sub/c.txt");
        zip.m_nPackingLevel = c.level;
        zip.m_strArchivePassword = c.password;
        AddTreePatterns();
        ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
        const int before = CountDisks(archive);
        ASSERT_GE(before, 3);

        WriteFile(data + "/sub/b.txt", "bee, then a wasp\n");
        SetTime(data + "/sub/b.txt", 1700000100);
        WriteFile(data + "/sub/c.txt", RandomBytes(70000, 7));
        AddTreePatterns();
        ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
        EXPECT_GT(CountDisks(archive), before);
        ExpectOnlyTheParts();
        ExpectPeersReadTheParts(false, c.password);
        ExpectRestoresTheTree({"/a.txt", "/bin.dat", "/sub/b.txt", "/sub/c.txt"});
        std::filesystem::remove(data + "/sub/c.txt");
    }
}

TEST_F(SplitUpdate, EntriesAreRemovedFromAndCopiedOutOfASplitBackup) {
    zip.m_nPackingLevel = 0;
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    ASSERT_GE(CountDisks(archive), 4);

    // The copy of old versions is one plain zip.
    const std::string copy = user.Root() + "/copy.zip";
    events.onSelect = [&](SelectFileForCopyArgs& a) { a.skip = a.name != EntryName(data + "/bin.dat"); };
    ASSERT_EQ(zip.CopyToArchive(copy), kResultSuccess);
    EXPECT_EQ(CountDisks(copy), 1);
    auto listed = Peer("unzip", {"-Z1", copy});
    EXPECT_EQ(listed.out, EntryName(data + "/bin.dat") + "\n");
    EXPECT_EQ(Peer("unzip", {"-tq", copy}).exitCode, 0);

    // Removing the large file leaves fewer parts, and none of the old ones.
    zip.SetFileSpecList(EntryName(data + "/bin.dat"));
    ASSERT_EQ(zip.RemoveFiles(), kResultSuccess);
    EXPECT_LE(CountDisks(archive), 2);
    ExpectOnlyTheParts();
    ExpectPeersReadTheParts(true);
    EXPECT_EQ(Listing().find("bin.dat"), std::string::npos);
}

// A run cut short after the journal was written, with any number of the
// new parts renamed: whoever reads the backup next finds the new one whole,
// and the old parts beyond its count gone.
TEST_F(SplitUpdate, APartReplacementCutShortIsCompletedByTheNextReader) {
    zip.m_nPackingLevel = 0;
    // The new backup, made aside under the same name: fewer parts than the old.
    const std::string aside = user.Root() + "/aside";
    std::filesystem::create_directories(aside);
    zip.m_strArchivePath = aside + "/Backup.zip";
    WriteFile(data + "/c.txt", RandomBytes(40000, 5));
    zip.AddFileSpec(data + "/a.txt");
    zip.AddFileSpec(data + "/c.txt");
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    std::filesystem::remove(data + "/c.txt");
    zip.SetFileSpecList("");
    const int total = CountDisks(zip.m_strArchivePath);
    ASSERT_EQ(total, 2);
    zip.m_strArchivePath = archive;

    for (int renamed = 0; renamed <= total; ++renamed) {
        SCOPED_TRACE(renamed);
        std::filesystem::remove_all(backupFolder);
        std::filesystem::create_directories(backupFolder);
        AddTreePatterns();
        ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
        ASSERT_GE(CountDisks(archive), 4);
        // The new parts as the writer leaves them, then the journal.
        std::vector<std::string> temps;
        for (int i = 1; i <= total; ++i) {
            const std::string part = PartPath(archive, i, i + 1);
            temps.push_back(platform::FolderPart(part) + "/." + platform::FileNamePart(part) + ".Ab12C" +
                            std::to_string(i));
            std::filesystem::copy_file(PartPath(aside + "/Backup.zip", i, total), temps.back());
        }
        std::string journal = "vellora-parts\n";
        for (const auto& t : temps) journal += platform::FileNamePart(t) + '\0';
        WriteFile(PartJournalPath(archive), journal);
        // The renames done before the cut: the newest part first, the last
        // (under the backup's own name) last.
        for (int done = 0, i = total - 1; done < renamed; ++done, i = i > 1 ? i - 1 : total)
            ASSERT_EQ(::rename(temps[static_cast<size_t>(i - 1)].c_str(), PartPath(archive, i, total).c_str()), 0);

        CXceedZip reader(&events);
        reader.m_strArchivePath = archive;
        EXPECT_EQ(reader.TestArchive(true), kResultSuccess);
        EXPECT_EQ(FolderNames(backupFolder), PartNames(archive, total));
        ExpectPeersReadTheParts(true);
        EXPECT_EQ(Listing(), EntryName(data + "/a.txt") + "\n" + EntryName(data + "/c.txt") + "\n");
    }
}

// A journal that is not ours touches nothing.
TEST_F(SplitUpdate, AForeignJournalIsLeftAlone) {
    zip.m_nPackingLevel = 0;
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    const std::vector<std::string> before = FolderNames(backupFolder);
    for (const std::string& journal : {std::string("something else\n"), std::string("vellora-parts\n../x\0", 19),
                                      std::string("vellora-parts\n.Backup.z01.Ab12Cd")}) {
        WriteFile(PartJournalPath(archive), journal);
        EXPECT_EQ(CompletePartReplacement(archive), EINVAL);
        EXPECT_EQ(zip.TestArchive(true), kResultSuccess);
    }
    std::filesystem::remove(PartJournalPath(archive));
    EXPECT_EQ(FolderNames(backupFolder), before);
}

// Killed while the new parts are written: the old backup is whole and the
// next update goes through.
TEST_F(SplitUpdate, AnUpdateKilledWhileWritingPartsLeavesTheOldBackupWhole) {
    zip.m_nPartSizeLimit = 1 << 20;
    WriteFile(data + "/big.dat", RandomBytes(24 << 20, 3));
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    const int parts = CountDisks(archive);
    ASSERT_GE(parts, 24);
    const std::string before = Listing();

    // Each kill comes when the writer has begun that many new parts.
    for (int begun : {1, parts / 2, parts}) {
        SCOPED_TRACE(begun);
        WriteFile(data + "/sub/b.txt", "changed " + std::to_string(begun) + "\n");
        SetTime(data + "/sub/b.txt", 1700000100 + begun);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AddTreePatterns();
            zip.WriteArchive();
            ::_exit(0);
        }
        auto begunParts = [&] {
            int n = 0;
            for (const auto& name : FolderNames(backupFolder)) n += name.starts_with(".Backup.z") || name.starts_with(".Backup.zip.");
            return n;
        };
        bool killed = false;
        for (int wait = 0; wait < 60000 && !killed; ++wait) {
            if (begunParts() >= begun) {
                ::kill(child, SIGKILL);
                killed = true;
            }
            if (::waitpid(child, nullptr, WNOHANG) == child) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (killed) ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(killed) << "the update ended before its parts were begun";
        EXPECT_EQ(CountDisks(archive), parts);
        EXPECT_EQ(zip.TestArchive(true), kResultSuccess);
        EXPECT_EQ(Listing(), before);
        ExpectPeersReadTheParts(false);
    }
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    ExpectRestoresTheTree({"/big.dat", "/sub/b.txt"});
}

// Files over the limit that pack into one part: the one part carries the
// marker of a split that needed no second part, and every peer reads it.
TEST_F(SplitUpdate, ABackupThatPacksIntoOnePartIsAPlainZipToPeers) {
    std::filesystem::remove(data + "/bin.dat");
    WriteFile(data + "/a.txt", std::string(300000, 'a'));
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    EXPECT_EQ(CountDisks(archive), 1);
    EXPECT_EQ(ReadFile(archive).substr(0, 4), "PK00");
    ExpectOnlyTheParts();
    EXPECT_EQ(Peer("unzip", {"-tq", archive}).exitCode, 0);
    EXPECT_EQ(Peer("bsdtar", {"-tf", archive}).exitCode, 0);
    ExpectPeersReadTheParts(false);
    ExpectRestoresTheTree({"/a.txt", "/sub/b.txt"});
}

// An update that cannot be finished, for a part gone missing or a disk
// that fills up before the last new part: it fails, the old parts stay as
// they were, and nothing of the update is left beside them.
TEST_F(SplitUpdate, AnUpdateThatCannotFinishLeavesTheOldPartsWhole) {
    const struct {
        const char* what;
        bool smallDisk;
        int expected;
    } cases[] = {{"a part missing", false, kResultMissingPart}, {"the disk fills up", true, kResultCannotWrite}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(backupFolder);
        std::filesystem::create_directories(backupFolder);
        struct Unmount {
            std::string path;
            ~Unmount() {
                if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
            }
        } unmount;
        if (c.smallDisk) {
            if (::mount("tmpfs", backupFolder.c_str(), "tmpfs", 0, "size=600k") != 0) {
                std::cout << "no small disk to fill here: " << std::strerror(errno) << "\n";
                continue;
            }
            unmount.path = backupFolder;
        }
        std::filesystem::remove(data + "/sub/c.txt");
        AddTreePatterns();
        ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
        if (!c.smallDisk) std::filesystem::remove(PartPath(archive, 2, CountDisks(archive)));
        const std::vector<std::string> before = FolderNames(backupFolder);
        std::vector<std::string> bytes;
        for (const auto& name : before) bytes.push_back(ReadFile(backupFolder + "/" + name));

        WriteFile(data + "/sub/c.txt", RandomBytes(250000, 9));
        AddTreePatterns();
        EXPECT_EQ(zip.WriteArchive(), c.expected);
        EXPECT_EQ(FolderNames(backupFolder), before);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadFile(backupFolder + "/" + before[i]), bytes[i]);
        EXPECT_TRUE(HoldsNoFile(user.Root() + "/tmp"));
        if (c.smallDisk) {
            EXPECT_EQ(zip.TestArchive(true), kResultSuccess);
        }
    }
}

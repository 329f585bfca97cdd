/*
 * Tests writing an archive in parts when m_nPartSizeLimit is set, and reading split archives that
 * Info-ZIP makes. PartPath names the parts: every part but the last takes a numbered .zNN name,
 * and the last keeps the archive path. A split written by CXceedZip is checked with 7z, with
 * Info-ZIP's join, and with the component's own info, test and extract. Removing a middle part
 * must give kResultMissingPart.
 */
#include "tests/zipcomponent/ZipFixture.h"

#include "platform/FileSystem.h"
#include "zipcomponent/SplitArchive.h"

#include <filesystem>

using namespace zipcomponent;
using testsupport::ReadFile;
using testsupport::ZipTest;

// A part before the last replaces the final extension with a two-digit .zNN, and the last part is
// the given path unchanged. A dot in a folder name is not taken as an extension, so a name with
// none just has .z01 appended.
TEST(SplitArchive, PartNames) {
    EXPECT_EQ(PartPath("/b/Backup.velarc", 1, 3), "/b/Backup.z01");
    EXPECT_EQ(PartPath("/b/Backup.velarc", 2, 3), "/b/Backup.z02");
    EXPECT_EQ(PartPath("/b/Backup.velarc", 3, 3), "/b/Backup.velarc");
    EXPECT_EQ(PartPath("/b.d/Backup", 1, 2), "/b.d/Backup.z01");
}

TEST_F(ZipTest, PartSizeLimitWritesAStandardSplitArchive) {
    archive = user.Root() + "/backup/Backup.zip";  // Info-ZIP joins only .zip names
    zip.m_strArchivePath = archive;
    // Level 0 stores the data without compressing it, so the tree fills at least three parts of at
    // most 65536 bytes each.
    zip.m_nPartSizeLimit = 65536;
    zip.m_nPackingLevel = 0;
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    const std::string backup = user.Root() + "/backup";
    for (const char* part : {"/Backup.z01", "/Backup.z02", "/Backup.z03"}) {
        ASSERT_TRUE(platform::PathExists(backup + part)) << part;
        EXPECT_LE(std::filesystem::file_size(backup + part), 65536u) << part;
    }
    // The first part must begin with the split archive signature that readers of split archives
    // expect.
    EXPECT_EQ(ReadFile(backup + "/Backup.z01").substr(0, 4), "PK\x07\x08");

    auto sevenZip = Peer("7z", {"t", archive});
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.out;
    EXPECT_NE(sevenZip.out.find("Everything is Ok"), std::string::npos);

    int entries, parts, commentLength;
    short encrypted;
    bool split;
    ASSERT_EQ(zip.ReadArchiveInfo(entries, parts, commentLength, encrypted, split), kResultSuccess);
    EXPECT_TRUE(split);
    // The part count from ReadArchiveInfo must match the number of parts CountDisks finds on disk.
    EXPECT_EQ(parts, CountDisks(archive));
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(zip.TestArchive(true), kResultSuccess);
    zip.SetFileSpecList("");
    zip.m_strExtractFolder = user.Root() + "/restore";
    ASSERT_EQ(zip.ExtractFiles(), kResultSuccess);
    EXPECT_EQ(ReadFile(user.Root() + "/restore" + data + "/bin.dat"), ReadFile(data + "/bin.dat"));

    std::filesystem::remove(backup + "/Backup.z02");
    // Without a middle part the archive cannot be read through, and TestArchive must report that
    // part as missing.
    EXPECT_EQ(zip.TestArchive(true), kResultMissingPart);
}

TEST_F(ZipTest, InfoZipJoinsTheParts) {
    // Info-ZIP 3.0 joins entries that cross one part boundary; ones that
    // cross two defeat its own splits too, so the layout here crosses one.
    archive = user.Root() + "/backup/Backup.zip";
    zip.m_strArchivePath = archive;
    // With this limit, the default packing level gives exactly two parts, so no entry can cross
    // more than one boundary.
    zip.m_nPartSizeLimit = 131072;
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    ASSERT_EQ(CountDisks(archive), 2);
    const std::string joined = user.Root() + "/joined.zip";
    // zip -s 0 with --out joins the parts into one unsplit archive, which unzip must then test
    // clean.
    auto join = Peer("zip", {"-s", "0", archive, "--out", joined});
    ASSERT_EQ(join.exitCode, 0) << join.out << join.err;
    auto test = Peer("unzip", {"-t", joined});
    EXPECT_EQ(test.exitCode, 0) << test.out;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos);
}

TEST_F(ZipTest, SmallBackupUnderTheLimitStaysOneFile) {
    zip.m_strArchivePath = archive;
    // 10 << 20 is 10485760 bytes, more than the whole tree, so only the archive file itself is
    // written, with no .z01 part.
    zip.m_nPartSizeLimit = 10 << 20;
    AddTreePatterns();
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    EXPECT_EQ(CountDisks(archive), 1);
    EXPECT_FALSE(platform::PathExists(user.Root() + "/backup/Backup.z01"));
    EXPECT_EQ(Peer("unzip", {"-tq", archive}).exitCode, 0);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(user.Root() + "/backup")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(ZipTest, InfoZipSplitArchivesAreRead) {
    const std::string peer = user.Root() + "/peer.zip";
    // -0 stores the data and -s 64k splits it into 64 KiB parts; the existence of peer.z01 shows
    // the split really happened.
    auto made = Peer("zip", {"-qr", "-0", "-s", "64k", peer, data});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_TRUE(platform::PathExists(user.Root() + "/peer.z01"));
    CXceedZip reader(&events);
    reader.m_strArchivePath = peer;
    EXPECT_EQ(reader.TestArchive(true), kResultSuccess);
    ZipContents contents;
    ASSERT_EQ(reader.ListContents(contents, 0), kResultSuccess);
    EXPECT_EQ(contents.GetCount(), 7);
    reader.m_strExtractFolder = user.Root() + "/out";
    ASSERT_EQ(reader.ExtractFiles(), kResultSuccess);
    EXPECT_EQ(ReadFile(user.Root() + "/out" + data + "/bin.dat"), ReadFile(data + "/bin.dat"));
}

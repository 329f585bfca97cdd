/*
 * Tests the reading side of CXceedZip: listing with file and exclude specifications, integrity
 * tests, extraction with skip rules and name checks, removal, copying selected entries to a new
 * archive, and the statistics, info and code texts. ReadTest writes the fixture tree into the
 * archive once in SetUp and then clears the spec list, so each test starts with no selection. The
 * spec list, flags and options set on zip persist across calls within a test, so later steps
 * depend on earlier ones. Results are checked against archives made by Info-ZIP zip and Python's
 * zipfile, and against unzip and 7z.
 */
#include "tests/zipcomponent/ZipFixture.h"

#include "platform/FileSystem.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace zipcomponent;
using testsupport::ReadFile;
using testsupport::ZipTest;

namespace {

// Items are numbered from 1 to GetCount inclusive. Sorting makes the comparison independent of the
// order the listing returns.
std::vector<std::string> Names(const ZipContents& contents) {
    std::vector<std::string> names;
    for (int i = 1; i <= contents.GetCount(); ++i) names.push_back(contents.Item(i).name);
    std::sort(names.begin(), names.end());
    return names;
}

class ReadTest : public ZipTest {
protected:
    void SetUp() override {
        ZipTest::SetUp();
        zip.m_strArchivePath = archive;
        AddTreePatterns();
        ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
        // The spec list also selects entries for later calls, so if it were left holding the tree
        // patterns, each listing would be limited to them.
        zip.SetFileSpecList("");
    }
};

}  // namespace

TEST_F(ReadTest, ListingsForTheRestoreTree) {
    const std::string top = EntryName(data).substr(0, EntryName(data).find('/') + 1);  // "tmp/"
    ZipContents contents;
    zip.SetOption(202, 1);
    zip.SetFileSpecList("*/");
    ASSERT_EQ(zip.ListContents(contents, 0), 0);
    EXPECT_EQ(Names(contents), std::vector<std::string>{top});

    zip.SetOption(202, 0);
    zip.SetFileSpecList(data + "/*");
    ASSERT_EQ(zip.ListContents(contents, 0), 0);
    const std::string p = EntryName(data);
    EXPECT_EQ(Names(contents), (std::vector<std::string>{p + "/a.txt", p + "/bin.dat", p + "/empty/",
                                                         p + "/n\xc3\xa9v \xc3\xbc.txt", p + "/sub/"}));
    for (int i = 1; i <= contents.GetCount(); ++i) {
        const auto& item = contents.Item(i);
        EXPECT_EQ(item.basePath, "/");
        // The test expects attributes of exactly 16 for names ending in '/' and 0 for every file.
        EXPECT_EQ(item.attributes, item.name.back() == '/' ? 16u : 0u);
        EXPECT_FALSE(item.skipped);
        if (item.name == p + "/a.txt") {
            EXPECT_EQ(item.modified, 1700000001);
        }
    }
    zip.SetFileSpecList("");
    zip.SetExcludeSpecList("*.dat");
    ASSERT_EQ(zip.ListContents(contents, 0), 0);
    // An empty spec list selects everything, and the exclusion removes only bin.dat, leaving 6 of
    // the archive's 7 entries.
    EXPECT_EQ(contents.GetCount(), 6);
}

// One folder's listing comes from the folder index; a full scan of the
// directory must agree with it, and a changed archive is read again.
TEST_F(ReadTest, OneFolderListingsAgreeWithTheWholeDirectory) {
    const std::string p = EntryName(data);
    const std::string top = p.substr(0, p.find('/') + 1);
    // The patterns cover a leading slash, a deeper folder, the top folder, and one that matches
    // nothing, which must give an empty listing both ways. Each pattern is crossed with three
    // option pairs.
    for (const std::string& pattern : std::vector<std::string>{"*", "*/", "/" + p + "/*", p + "/sub/*", top + "*", "no/such/*"}) {
        for (const auto& [o202, o307] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 16}}) {
            zip.SetOption(202, o202);
            zip.SetOption(307, o307);
            ZipContents quick, whole;
            zip.SetFileSpecList(pattern);
            ASSERT_EQ(zip.ListContents(quick, 0), 0);
            zip.SetFileSpecList(pattern + "\n" + pattern);  // two specifications: the whole directory is read
            ASSERT_EQ(zip.ListContents(whole, 0), 0);
            EXPECT_EQ(Names(quick), Names(whole)) << pattern << " " << o202 << " " << o307;
            for (int i = 1; i <= quick.GetCount(); ++i) EXPECT_EQ(quick.Item(i).basePath, "/") << pattern;
        }
    }
    zip.SetOption(202, 0);
    zip.SetOption(307, 16);
    zip.SetFileSpecList(p + "/*");
    ZipContents before;
    ASSERT_EQ(zip.ListContents(before, 0), 0);
    // A second writer adds later.txt to the same archive. The same zip object must then list one
    // more entry for the same spec, so anything it kept from the first listing must not hide the
    // change.
    testsupport::WriteFile(data + "/later.txt", "later");
    testsupport::RecordingEvents writerEvents;
    CXceedZip writer(&writerEvents);
    writer.m_strArchivePath = archive;
    writer.AddFileSpec(data + "/later.txt");
    ASSERT_EQ(writer.WriteArchive(), kResultSuccess);
    ZipContents after;
    ASSERT_EQ(zip.ListContents(after, 0), 0);
    EXPECT_EQ(after.GetCount(), before.GetCount() + 1);
}

TEST_F(ReadTest, TestArchiveFindsCorruption) {
    EXPECT_EQ(zip.TestArchive(true), kResultSuccess);
    std::string bytes = ReadFile(archive);
    // find returns the first occurrence, the local header's name, so 200 bytes on lands in
    // bin.dat's data. XOR with 0x55 always changes the byte, so that entry's CRC check must fail.
    const size_t at = bytes.find("bin.dat") + 200;  // inside the stored random data
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    testsupport::WriteFile(archive, bytes);
    EXPECT_EQ(zip.TestArchive(true), kResultCorrupt);
    // Exactly one failure event is expected, naming bin.dat, so the other entries are still tested
    // and pass.
    ASSERT_EQ(events.failed.size(), 1u);
    EXPECT_NE(events.failed[0].name.find("bin.dat"), std::string::npos);
    EXPECT_NE(Peer("unzip", {"-tq", archive}).exitCode, 0);  // the peer agrees

    testsupport::WriteFile(archive, "not a zip");
    // The three failures give three different results: a bad entry gives kResultCorrupt, a file
    // that is not a zip gives kResultDamaged, and a missing path gives kResultCannotOpen.
    EXPECT_EQ(zip.TestArchive(true), kResultDamaged);
    zip.m_strArchivePath = user.Root() + "/missing.zip";
    EXPECT_EQ(zip.TestArchive(true), kResultCannotOpen);
}

TEST_F(ReadTest, ExtractRestoresContentTimesAndPermissions) {
    const std::string out = user.Root() + "/restore";
    zip.m_strExtractFolder = out;
    ASSERT_EQ(zip.ExtractFiles(), kResultSuccess);
    // Entry names keep the source path, so extracted files appear under out followed by the full
    // data path.
    EXPECT_EQ(ReadFile(out + data + "/bin.dat"), ReadFile(data + "/bin.dat"));
    EXPECT_EQ(ReadFile(out + data + "/n\xc3\xa9v \xc3\xbc.txt"), "accents\n");
    EXPECT_TRUE(platform::IsFolder(out + data + "/empty"));
    struct stat st {};
    ASSERT_EQ(stat((out + data + "/sub/b.txt").c_str(), &st), 0);
    // The mtime and permission bits must come from the entry, not from the moment of extraction or
    // the umask.
    EXPECT_EQ(st.st_mtime, 1700000005);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Without entry paths, files land flat in the folder.
    const std::string flat = user.Root() + "/flat";
    zip.m_bKeepEntryPaths = false;
    zip.m_strExtractFolder = flat;
    zip.SetFileSpecList(data + "/sub/*");
    ASSERT_EQ(zip.ExtractFiles(), kResultSuccess);
    EXPECT_EQ(ReadFile(flat + "/b.txt"), "bee\n");
}

TEST_F(ReadTest, ExtractSkipRules) {
    const std::string out = user.Root() + "/restore";
    zip.m_strExtractFolder = out;
    zip.SetFileSpecList(data + "/*");
    struct Case {
        bool existing, missing, notNewer;
        // Each row turns on one skip flag and gives the reason expected for each of the three
        // files.
        int aReason, binReason, accentReason;  // -1: not skipped
    } cases[] = {
        {true, false, false, kSkipTargetExists, kSkipTargetExists, -1},
        {false, true, false, -1, -1, kSkipTargetMissing},
        {false, false, true, kSkipTargetNewer, -1, -1},
    };
    // Before each run, the accented file is removed from the target so it is missing. a.txt gets a
    // later time than its entry, and bin.dat an earlier one. With notNewer set, this skips a.txt
    // but overwrites bin.dat.
    for (const auto& c : cases) {
        zip.m_bSkipExistingTargets = c.existing;
        zip.m_bSkipMissingTargets = c.missing;
        zip.m_bSkipNotNewer = c.notNewer;
        events.extracted.clear();
        std::filesystem::remove(out + data + "/n\xc3\xa9v \xc3\xbc.txt");
        testsupport::WriteFile(out + data + "/a.txt", "newer local copy");
        SetTime(out + data + "/a.txt", 1800000000);
        testsupport::WriteFile(out + data + "/bin.dat", "older local copy");
        SetTime(out + data + "/bin.dat", 1600000000);
        ASSERT_EQ(zip.ExtractFiles(), kResultSuccess);
        // Returns the skip reason of the event for that target, -1 if the file was extracted, and
        // -2 if no event names it.
        auto reasonOf = [&](const std::string& name) {
            for (const auto& e : events.extracted)
                if (e.targetPath == out + data + name) return e.skipped ? e.skipReason : -1;
            return -2;
        };
        EXPECT_EQ(reasonOf("/a.txt"), c.aReason);
        EXPECT_EQ(reasonOf("/bin.dat"), c.binReason);
        EXPECT_EQ(reasonOf("/n\xc3\xa9v \xc3\xbc.txt"), c.accentReason);
        // a.txt's content shows whether it was overwritten: the source text comes back only when
        // it was not skipped.
        EXPECT_EQ(ReadFile(out + data + "/a.txt"), c.aReason < 0 ? ReadFile(data + "/a.txt") : "newer local copy");
    }
}

TEST_F(ReadTest, EntriesThatWouldLeaveTheFolderAreRefused) {
    const std::string evil = user.Root() + "/evil.zip";
    // A Python script writes one entry that climbs out with "..", one with an absolute name, and
    // one ordinary entry.
    const std::string script = "import zipfile\nz = zipfile.ZipFile('" + evil +
                               "', 'w')\nz.writestr('../escaped.txt', 'x')\nz.writestr('/abs.txt', 'x')\n"
                               "z.writestr('ok/fine.txt', 'fine')\nz.close()\n";
    ASSERT_EQ(Peer("python3", {"-c", script}).exitCode, 0);
    CXceedZip reader(&events);
    reader.m_strArchivePath = evil;
    reader.m_strExtractFolder = user.Root() + "/box";
    // The refused entries make the overall result kResultFileErrors, but the ordinary entry is
    // still extracted, and nothing is written outside the box folder.
    EXPECT_EQ(reader.ExtractFiles(), kResultFileErrors);
    EXPECT_EQ(ReadFile(user.Root() + "/box/ok/fine.txt"), "fine");
    EXPECT_FALSE(platform::PathExists(user.Root() + "/escaped.txt"));
    EXPECT_FALSE(platform::PathExists("/abs.txt"));
    ASSERT_GE(events.failed.size(), 1u);
    // Every failure must carry kFailUnsafeName, so no other kind of error is mixed in.
    for (const auto& f : events.failed) EXPECT_EQ(f.reason, kFailUnsafeName);
}

TEST_F(ReadTest, PeerArchivesReadTestAndExtract) {
    const std::string plain = user.Root() + "/peer.zip";
    ASSERT_EQ(Peer("zip", {"-qr", plain, data}).exitCode, 0);
    CXceedZip reader(&events);
    reader.m_strArchivePath = plain;
    EXPECT_EQ(reader.TestArchive(true), kResultSuccess);
    ZipContents contents;
    ASSERT_EQ(reader.ListContents(contents, 0), 0);
    // The peer archive made from the same tree holds 7 entries, the same count the component's own
    // archive has.
    EXPECT_EQ(contents.GetCount(), 7);

    // Traditional encryption, with the password asked for and a wrong first try.
    const std::string locked = user.Root() + "/locked.zip";
    ASSERT_EQ(Peer("zip", {"-qj", "-P", "opensesame", locked, data + "/sub/b.txt"}).exitCode, 0);
    CXceedZip lockedReader(&events);
    lockedReader.m_strArchivePath = locked;
    lockedReader.m_strExtractFolder = user.Root() + "/unlocked";
    // The answers are given in order to successive password requests: the first is wrong, so the
    // entry must be retried with the second, making two requests.
    events.passwordAnswers = {"wrong", "opensesame"};
    ASSERT_EQ(lockedReader.ExtractFiles(), kResultSuccess);
    EXPECT_EQ(ReadFile(user.Root() + "/unlocked/b.txt"), "bee\n");
    EXPECT_EQ(events.passwordRequests.size(), 2u);

    events.passwordRequests.clear();
    CXceedZip refused(&events);
    refused.m_strArchivePath = locked;
    refused.m_strExtractFolder = user.Root() + "/refused";
    // Every file that failed failed for its password: the result says so.
    EXPECT_EQ(refused.ExtractFiles(), kResultWrongPassword);
    // This reader makes only one request. With no right answer, the entry fails with kFailPassword
    // and its file is not created.
    EXPECT_EQ(events.passwordRequests.size(), 1u);
    EXPECT_EQ(events.failed.back().reason, kFailPassword);
    EXPECT_FALSE(platform::PathExists(user.Root() + "/refused/b.txt"));
}

TEST_F(ReadTest, RemoveFilesAndCopyToArchive) {
    const std::string p = EntryName(data);
    zip.AddFileSpec(p + "/a.txt");
    zip.AddFileSpec(p + "/sub/b.txt");
    ASSERT_EQ(zip.RemoveFiles(), kResultSuccess);
    // Removed entries are reported as name and base path pairs, in the order of the specs.
    EXPECT_EQ(events.removed, (std::vector<std::pair<std::string, std::string>>{{p + "/a.txt", "/"},
                                                                                {p + "/sub/b.txt", "/"}}));
    zip.SetFileSpecList("");
    // The spec list is cleared first so that Listing covers the whole archive.
    EXPECT_EQ(Listing().find("a.txt"), std::string::npos);
    zip.SetFileSpecList(p + "/no-such-entry");
    // A spec that matches nothing gives kResultNothingToDo.
    EXPECT_EQ(zip.RemoveFiles(), kResultNothingToDo);

    const std::string copy = user.Root() + "/backup/Backup_Archived_.velarc";
    const std::string before = ReadFile(archive);
    // The callback skips every entry except bin.dat, so the copy must hold only that entry, with
    // its original time of 1700000003.
    events.onSelect = [&](SelectFileForCopyArgs& a) { a.skip = a.name != p + "/bin.dat"; };
    ASSERT_EQ(zip.CopyToArchive(copy), kResultSuccess);
    // Copying must leave the source archive byte for byte unchanged.
    EXPECT_EQ(ReadFile(archive), before);
    CXceedZip copied;
    copied.m_strArchivePath = copy;
    ZipContents contents;
    ASSERT_EQ(copied.ListContents(contents, 0), 0);
    ASSERT_EQ(contents.GetCount(), 1);
    EXPECT_EQ(contents.Item(1).name, p + "/bin.dat");
    EXPECT_EQ(contents.Item(1).modified, 1700000003);
    EXPECT_EQ(Peer("unzip", {"-tq", copy}).exitCode, 0);
    // A second copy to a path that already exists gives kResultTargetExists.
    EXPECT_EQ(zip.CopyToArchive(copy), kResultTargetExists);
}

// The source entries are encrypted with "pw". 7z must test the copy successfully with that
// password and fail with another, so entries are copied still encrypted.
TEST_F(ZipTest, CopiedEncryptedEntriesStayEncrypted) {
    zip.m_strArchivePath = archive;
    zip.m_strArchivePassword = "pw";
    zip.AddFileSpec(data + "/*");
    ASSERT_EQ(zip.WriteArchive(), kResultSuccess);
    const std::string copy = user.Root() + "/copy.zip";
    CXceedZip source(&events);
    source.m_strArchivePath = archive;
    events.onSelect = [](SelectFileForCopyArgs& a) { a.skip = false; };
    ASSERT_EQ(source.CopyToArchive(copy), kResultSuccess);
    auto tested = Peer("7z", {"t", "-ppw", copy});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(Peer("7z", {"t", "-pother", copy}).exitCode, 0);
}

TEST_F(ReadTest, InfoStatisticsAndCodeTexts) {
    ArchiveStatistics s;
    ASSERT_EQ(zip.ReadArchiveStatistics(s), kResultSuccess);
    EXPECT_EQ(s.entries, 7u);
    EXPECT_EQ(s.folders, 3);
    // Each 64-bit total is reported as high and low 32-bit halves. The expected uncompressed total
    // is a.txt's size plus three fixed file sizes; folders add nothing.
    const uint64_t uncompressed = (uint64_t{s.uncompressedHigh} << 32) | s.uncompressedLow;
    EXPECT_EQ(uncompressed, std::filesystem::file_size(data + "/a.txt") + 200000 + 4 + 8);
    const uint64_t compressed = (uint64_t{s.compressedHigh} << 32) | s.compressedLow;
    EXPECT_LT(compressed, uncompressed);
    // The ratio uses integer division: for example, 30000 compressed of 200000 gives 100 - 15 =
    // 85.
    EXPECT_EQ(s.ratio, static_cast<int16_t>(100 - compressed * 100 / uncompressed));
    int entries, parts, commentLength;
    short encrypted;
    bool split;
    ASSERT_EQ(zip.ReadArchiveInfo(entries, parts, commentLength, encrypted, split), kResultSuccess);
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(encrypted, 0);
    EXPECT_FALSE(split);

    // Every listed code of each kind must have its own text. An unlisted code gets the exact
    // generic text checked last.
    for (int code : {0, 1, 501, 503, 504, 505, 507, 509, 510, 511, 513, 514, 515, 516, 517, 518, 519, 526, 527, 528})
        EXPECT_EQ(CXceedZip::DescribeCode(kKindResult, code).find("Unknown"), std::string::npos) << code;
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 16, 17, 18, 19, 20, 21, 22})
        EXPECT_EQ(CXceedZip::DescribeCode(kKindSkip, code).find("Unknown"), std::string::npos) << code;
    for (int code : {302, 303, 304})
        EXPECT_EQ(CXceedZip::DescribeCode(kKindWarning, code).find("Unknown"), std::string::npos) << code;
    EXPECT_EQ(CXceedZip::DescribeCode(kKindResult, 9999), "Unknown result code 9999.");
}

TEST_F(ReadTest, InfoOfPeerArchivesAndOfDamagedOnes) {
    int entries, parts, commentLength;
    short encrypted;
    bool split;
    // Two locked files and a comment, written by Info-ZIP.
    const std::string locked = user.Root() + "/locked.zip";
    ASSERT_EQ(Peer("zip", {"-qj", "-P", "pw", locked, data + "/a.txt", data + "/sub/b.txt"}).exitCode, 0);
    // zip -z reads the archive comment from standard input, so the comment is exactly the 12 bytes
    // printed.
    ASSERT_EQ(testsupport::RunProgram("sh", {"-c", "printf 'twelve chars' | zip -qz '" + locked + "'"}).exitCode, 0);
    CXceedZip reader(&events);
    reader.m_strArchivePath = locked;
    ASSERT_EQ(reader.ReadArchiveInfo(entries, parts, commentLength, encrypted, split), kResultSuccess);
    EXPECT_EQ(entries, 2);
    // encrypted counts the locked entries, here both of them.
    EXPECT_EQ(encrypted, 2);
    EXPECT_EQ(commentLength, 12);
    EXPECT_FALSE(split);

    // Bytes ahead of the zip move every offset: libzip still reads it.
    const std::string prefixed = user.Root() + "/prefixed.zip";
    testsupport::WriteFile(prefixed, "#!/bin/sh\nexit 0\n" + ReadFile(archive));
    reader.m_strArchivePath = prefixed;
    ArchiveStatistics s;
    // The prefixed archive may open or not, but info and listing must agree on the result, and on
    // the entry count when both succeed.
    const int prefixedInfo = reader.ReadArchiveInfo(entries, parts, commentLength, encrypted, split);
    ZipContents contents;
    const int prefixedList = reader.ListContents(contents, 0);
    EXPECT_EQ(prefixedInfo, prefixedList);
    if (prefixedInfo == kResultSuccess) {
        EXPECT_EQ(entries, contents.GetCount());
    }

    const std::string bytes = ReadFile(archive);
    const std::string cut = user.Root() + "/cut.zip";
    testsupport::WriteFile(cut, bytes.substr(0, bytes.size() / 2));
    const std::string garbage = user.Root() + "/garbage.zip";
    testsupport::WriteFile(garbage, "not a zip, only some text");
    for (const std::string& path : {cut, garbage, user.Root() + "/missing.zip"}) {
        reader.m_strArchivePath = path;
        // For a cut archive, a non-zip file and a missing path, both calls must return a result
        // above 1.
        EXPECT_GT(reader.ReadArchiveInfo(entries, parts, commentLength, encrypted, split), 1) << path;
        EXPECT_GT(reader.ReadArchiveStatistics(s), 1) << path;
    }
}

/*
 * Builds a small source tree for each test under the isolated user's root, and gives the zip tests
 * helpers they share. SetUp must run first, because it sets data and archive and creates the
 * backup folder. Listing then reads back whatever zip has written.
 */
#include "tests/zipcomponent/ZipFixture.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

void ZipTest::SetUp() {
    data = user.Root() + "/data";
    archive = user.Root() + "/backup/Backup.velarc";
    std::filesystem::create_directories(user.Root() + "/backup");
    std::string text;
    // Two thousand numbered lines give the text file a size that compresses well.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a letter to Ann\n";
    WriteFile(data + "/a.txt", text);
    std::string random(200000, '\0');
    // A fixed seed makes the 200000 bytes, and so the archive sizes, the same on every run.
    std::mt19937 rng(42);
    for (char& c : random) c = static_cast<char>(rng());
    WriteFile(data + "/bin.dat", random);
    WriteFile(data + "/sub/b.txt", "bee\n");
    WriteFile(data + "/n\xc3\xa9v \xc3\xbc.txt", "accents\n");
    std::filesystem::create_directories(data + "/empty");
    chmod((data + "/sub/b.txt").c_str(), 0640);
    // Each file gets a distinct odd-second time.
    SetTime(data + "/a.txt", 1700000001);
    SetTime(data + "/bin.dat", 1700000003);
    SetTime(data + "/sub/b.txt", 1700000005);
    SetTime(data + "/n\xc3\xa9v \xc3\xbc.txt", 1700000007);
}

void ZipTest::SetTime(const std::string& path, time_t mtime) const {
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> ZipTest::TreeFolders() const { return {data, data + "/empty", data + "/sub"}; }

void ZipTest::AddTreePatterns() {
    for (const auto& folder : TreeFolders()) zip.AddFileSpec(folder + "/*");
}

// Drops only the first character: for an absolute path "/r/data/a.txt" the result is
// "r/data/a.txt".
std::string ZipTest::EntryName(const std::string& path) const { return path.substr(1); }

std::string ZipTest::Listing() {
    zipcomponent::CXceedZip reader;
    reader.m_strArchivePath = zip.m_strArchivePath;
    zipcomponent::ZipContents contents;
    EXPECT_EQ(reader.ListContents(contents, 0), 0);
    std::vector<std::string> names;
    // Contents items are numbered from 1 up to GetCount, inclusive.
    for (int i = 1; i <= contents.GetCount(); ++i) names.push_back(contents.Item(i).name);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + "\n";
    return out;
}

}  // namespace testsupport

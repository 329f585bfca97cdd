#include "tests/engine/RunFixture.h"

#include "engine/PartSizeLimit.h"
#include "zipcomponent/SplitArchive.h"
#include "zipcomponent/XceedZip.h"

#include <atomic>
#include <cstring>
#include <random>
#include <sys/statvfs.h>
#include <thread>

namespace enginetest {

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

uint64_t FreeBytes(const std::string& folder) {
    struct statvfs fs {};
    return ::statvfs(folder.c_str(), &fs) == 0 ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
}

// A file deflate cannot shrink: one random MiB over and over, each copy
// farther back than deflate looks.
void WriteIncompressible(const std::string& path, uint64_t size) {
    std::string block(1 << 20, '\0');
    std::mt19937_64 rng(11);
    for (size_t i = 0; i < block.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(block.data() + i, &v, 8);
    }
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (uint64_t done = 0; done < size; done += block.size())
        ASSERT_EQ(platform::WriteAll(fd, std::string_view(block.data(), std::min<uint64_t>(block.size(), size - done))),
                  0);
    ::close(fd);
}

// Watches a folder while a run writes to it: the largest file it ever held.
class LargestFileWatch {
public:
    explicit LargestFileWatch(std::string folder) : m_folder(std::move(folder)), m_thread([this] { Watch(); }) {}
    ~LargestFileWatch() { Stop(); }
    uint64_t Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_largest;
    }

private:
    void Watch() {
        while (!m_stop) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(m_folder, ec)) {
                const uint64_t size = e.is_regular_file(ec) ? e.file_size(ec) : 0;
                if (!ec) m_largest = std::max<uint64_t>(m_largest, size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string m_folder;
    std::atomic<bool> m_stop{false};
    uint64_t m_largest = 0;
    std::thread m_thread;
};

}  // namespace

// A FAT32 stick: no file on it may reach 4 GiB. A 4.5 GiB backup goes on
// it in parts written straight there, is checked and restores; its update
// keeps the old version of a changed file in an archive zip.
TEST_F(BackupRun, AFatDiskTakesABackupOverFourGiBInParts) {
    if (FreeBytes(user.Root()) < 20 * kGiB) GTEST_SKIP() << "needs 20 GiB free for a 4.5 GiB backup";
    const std::string stick = user.Root() + "/backups";
    fs::create_directories(stick);
    WriteFile(user.Root() + "/media.txt", stick + "\tfixed\tvfat\tSTICK\n");
    user.SetEnv("VELLORA_MEDIA", user.Root() + "/media.txt");
    WriteIncompressible(data + "/video/big.bin", 4 * kGiB + kGiB / 2);
    SetAge(data, 3600);
    auto doc = NewJob({{6, data}});
    doc.m_JobOptions.m_nCompressionLevel = 1;
    doc.m_JobOptions.m_bArchiveOldVersions = 1;

    LargestFileWatch watch(stick);
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_LT(watch.Stop(), uint64_t{engine::kFat32PartLimit} + 1);
    EXPECT_EQ(zipcomponent::CountDisks(backup), 2);
    EXPECT_TRUE(platform::PathExists(stick + "/Daily.z01"));

    const std::string out = user.Root() + "/restore";
    {
        zipcomponent::CXceedZip reader;
        reader.m_strArchivePath = backup;
        reader.m_strExtractFolder = out;
        reader.AddFileSpec((data + "/video/big.bin").substr(1));
        ASSERT_EQ(reader.ExtractFiles(), zipcomponent::kResultSuccess);
    }
    EXPECT_EQ(testsupport::RunProgram("cmp", {data + "/video/big.bin", out + data + "/video/big.bin"}).exitCode, 0);
    fs::remove_all(out);

    WriteFile(data + "/letters/ann.txt", "Dear Ann, again,\n");
    LargestFileWatch again(stick);
    ASSERT_EQ(Run(doc), "Backup Completed Successfully.");
    EXPECT_LT(again.Stop(), uint64_t{engine::kFat32PartLimit} + 1);
    EXPECT_TRUE(Has(LogText(), "The Archive Backup was successfully saved to")) << LogText();
    std::string archiveZip;
    for (const auto& e : fs::directory_iterator(stick))
        if (e.path().filename().string().starts_with("Daily_Archived_")) archiveZip = e.path().string();
    ASSERT_FALSE(archiveZip.empty());
    EXPECT_EQ(testsupport::RunProgram("unzip", {"-p", archiveZip, (data + "/letters/ann.txt").substr(1)}).out,
              "Dear Ann,\n");
    // The run verified the parts; the new letter is in them.
    zipcomponent::CXceedZip reader;
    reader.m_strArchivePath = backup;
    reader.m_strExtractFolder = out;
    reader.AddFileSpec((data + "/letters/ann.txt").substr(1));
    ASSERT_EQ(reader.ExtractFiles(), zipcomponent::kResultSuccess);
    EXPECT_EQ(ReadFile(out + data + "/letters/ann.txt"), "Dear Ann, again,\n");
}

}  // namespace enginetest

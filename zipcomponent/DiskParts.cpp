#include "zipcomponent/XceedZip.h"

#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/Volumes.h"
#include "zipcomponent/PartSinks.h"
#include "zipcomponent/SplitArchive.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zipcomponent {

namespace {

constexpr uint64_t kMinimumPartSize = 65536;
constexpr int kDiskRefused = -1;   // a disk request was answered with "abort"
constexpr int kDiskNotEmpty = -2;  // a disk that holds files, and the rule says abort
constexpr uint64_t kDiskMargin = 4096;

bool VolumeHoldsFiles(const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(folder, entries) != 0) return false;
    const std::string prefix = folder == "/" ? "" : folder;
    for (const auto& e : entries)
        if (e.type != DT_DIR || VolumeHoldsFiles(prefix + "/" + e.name)) return true;
    return false;
}

}  // namespace

// Parts on removable disks, one per disk: a full disk asks for the next one.
class CXceedZip::DiskPartSink : public IPartSink {
public:
    DiskPartSink(CXceedZip& zip, std::string archive) : m_zip(zip), m_archive(std::move(archive)) {}
    ~DiskPartSink() override { Discard(); }

    // Waits for a disk the rules let us write on: asks for disks after the
    // first, and for another one while the rules want an empty disk.
    int Accept(int number) {
        for (bool first = true;; first = false) {
            if (number > 1 || !first) {
                bool goOn = false;
                m_zip.m_events->DiskRequest(number, goOn);
                if (!goOn || m_zip.m_bAbortRequest) return kDiskRefused;
            }
            platform::VolumeInfo volume;
            if (platform::GetVolumeInfo(m_archive, volume) != 0) continue;
            if (VolumeHoldsFiles(volume.root)) {
                int action = 3;
                m_zip.m_events->DiskNotEmpty(action);
                if (action == 2) continue;
                if (action != 1) return kDiskNotEmpty;
            }
            platform::CreateFolderPath(platform::FolderPart(m_archive));
            m_accepted = number;
            return 0;
        }
    }
    int Open(int number) override {
        if (m_accepted != number)
            if (int err = Accept(number)) return err;
        m_fd = platform::CreateTemporary(platform::DiskPartPattern(m_archive), m_temp);
        if (m_fd < 0) {
            m_temp.clear();
            return errno;
        }
        m_number = number;
        return 0;
    }
    uint64_t Capacity(int) override {
        platform::VolumeInfo volume;
        platform::GetVolumeInfo(m_archive, volume);
        return volume.freeBytes > kDiskMargin ? volume.freeBytes - kDiskMargin : 0;
    }
    int Write(const std::string& bytes) override { return platform::WriteAll(m_fd, bytes); }
    int Close() override {
        int err = ::fsync(m_fd) == 0 ? 0 : errno;
        if (::close(m_fd) != 0 && !err) err = errno;
        m_fd = -1;
        const std::string part = PartPath(m_archive, m_number, m_number + 1);
        if (!err) err = platform::PlaceTemporary(m_temp, part);
        if (!err) m_placed.push_back(part);
        m_temp.clear();
        return err;
    }
    // A backup given up half way: the parts it left on the disk in the
    // drive (the user did not change it) are of no use.
    void RemovePlaced() {
        for (const auto& part : m_placed) ::unlink(part.c_str());
        m_placed.clear();
    }
    // The disk in the drive holds the last part, which takes the archive's name.
    int Finish(int total) override {
        return ::rename(PartPath(m_archive, total, total + 1).c_str(), m_archive.c_str()) == 0 ? 0 : errno;
    }
    void Discard() override {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
        m_temp.clear();
    }

private:
    CXceedZip& m_zip;
    std::string m_archive;
    std::string m_temp;
    int m_fd = -1;
    int m_number = 0;
    int m_accepted = 0;  // the disk Accept took last
    std::vector<std::string> m_placed;
};

bool CXceedZip::OnRemovableMedia() const { return platform::IsRemovableVolume(m_strArchivePath); }

bool CXceedZip::Spanning() const { return m_nSpanningMode != 0 && OnRemovableMedia(); }

int CXceedZip::PlaceLinearArchive(const std::string& linearPath) {
    if (Spanning()) {
        DiskPartSink sink(*this, m_strArchivePath);
        // The first disk is held to the same rules whether or not one will do.
        int err = sink.Accept(1);
        // What fits on the disk in the drive is written as one plain zip.
        struct stat whole {};
        platform::VolumeInfo volume;
        if (!err && ::stat(linearPath.c_str(), &whole) == 0 && platform::GetVolumeInfo(m_strArchivePath, volume) == 0 &&
            static_cast<uint64_t>(whole.st_size) + kDiskMargin <= volume.freeBytes) {
            err = platform::CopyFileAtomically(linearPath, m_strArchivePath);
            ::unlink(linearPath.c_str());
            return err ? kResultCannotWrite : kResultSuccess;
        }
        int parts = 0;
        if (!err) err = WriteSplitArchive(linearPath, sink, true, parts);
        ::unlink(linearPath.c_str());
        if (err) sink.RemovePlaced();
        if (err == kDiskRefused) return kResultDiskAborted;
        if (err == kDiskNotEmpty) return kResultDiskNotEmpty;
        return err ? kResultCannotWrite : kResultSuccess;
    }
    struct stat st {};
    const uint64_t limit = PartSizeLimit();
    const bool split = ::stat(linearPath.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) > limit;
    FilePartSink sink(m_strArchivePath, limit);
    int parts = 0;
    const int err = WriteSplitArchive(linearPath, sink, split, parts);
    ::unlink(linearPath.c_str());
    return err ? kResultCannotWrite : kResultSuccess;
}

uint64_t CXceedZip::PartSizeLimit() const {
    return m_nPartSizeLimit ? std::max<uint64_t>(m_nPartSizeLimit, kMinimumPartSize) : IPartSink::kNoLimit;
}

}  // namespace zipcomponent

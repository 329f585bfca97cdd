/*
 * Answers volume questions for a path: identity, label, drive type, free space, and label writing.
 * Each entry point first reads the simulated volumes from the file named by VELLORA_MEDIA and,
 * when the path lies on one, answers from that record; otherwise it asks QStorageInfo, sysfs,
 * udev's links and the blkid and labelling tools. A simulated volume whose folder is missing acts
 * as a drive with no disk and gives ENOMEDIUM.
 */
#include "platform/Volumes.h"

#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// One line per simulated volume: mount point, drive type, file system,
// label and, optionally, the disk's size in bytes, separated by tabs. Labels
// written to a volume are kept here.
struct SimulatedVolume {
    std::string root, type, fileSystem, label, size;
};

const char* MediaFile() {
    const char* file = std::getenv("VELLORA_MEDIA");
    return file && *file ? file : nullptr;
}

// Lines with fewer than three tab-separated fields are skipped; label and size may be missing and
// are then empty. No file, or one that cannot be read, gives no volumes.
std::vector<SimulatedVolume> ReadMedia() {
    std::vector<SimulatedVolume> volumes;
    std::string text;
    if (!MediaFile() || ReadWholeFile(MediaFile(), text) != 0) return volumes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SimulatedVolume v;
        if (std::getline(fields, v.root, '\t') && std::getline(fields, v.type, '\t') &&
            std::getline(fields, v.fileSystem, '\t')) {
            std::getline(fields, v.label, '\t');
            std::getline(fields, v.size);
            volumes.push_back(v);
        }
    }
    return volumes;
}

// Rewrites every line, leaving out the size field when it is empty, so the file reads back the
// same.
int WriteMedia(const std::vector<SimulatedVolume>& volumes) {
    std::string text;
    for (const auto& v : volumes) {
        text += v.root + "\t" + v.type + "\t" + v.fileSystem + "\t" + v.label;
        if (!v.size.empty()) text += "\t" + v.size;
        text += "\n";
    }
    return WriteFileAtomically(MediaFile(), text);
}

// The simulated volume whose mount point holds the path, if any.
int FindSimulated(const std::vector<SimulatedVolume>& volumes, const std::string& path) {
    int best = -1;
    size_t length = 0;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const std::string& root = volumes[i].root;
        // A root is a prefix only at a component boundary: root "/mnt/usb" holds "/mnt/usb/x" but
        // not "/mnt/usbx", and a root ending in '/' such as "/" holds everything below it.
        const bool inside = path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                             (root.back() == '/' || path[root.size()] == '/'));
        // The longest matching root wins; between equal lengths, the later line does.
        if (inside && root.size() >= length) {
            best = static_cast<int>(i);
            length = root.size();
        }
    }
    return best;
}

DriveType TypeFromName(const std::string& type) {
    if (type == "removable") return DriveType::Removable;
    if (type == "cdrom") return DriveType::CdRom;
    if (type == "network") return DriveType::Network;
    return DriveType::Fixed;
}

bool IsMountPoint(const std::string& folder) {
    struct statx st {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) return false;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Without the attribute: another device than the folder above it.
    struct stat self {}, above {};
    return ::stat(folder.c_str(), &self) == 0 && ::stat(FolderPart(folder).c_str(), &above) == 0 &&
           self.st_dev != above.st_dev;
}

// The folder a desktop mounts a removable disk on, /media/USER/NAME or
// /run/media/USER/NAME, that holds `path`; "" for any other path.
std::string RemovableMountPoint(const std::string& path) {
    const passwd* user = ::getpwuid(::getuid());
    if (!user) return "";
    for (const char* media : {"/media/", "/run/media/"}) {
        const std::string userFolder = media + std::string(user->pw_name);
        // The path must go below the user's folder: "/media/USER/STICK/photos" gives
        // "/media/USER/STICK", and "/media/USER/STICK" alone has no further '/', so find's npos
        // keeps it whole.
        if (path.compare(0, userFolder.size() + 1, userFolder + "/") != 0 || path.size() == userFolder.size() + 1)
            continue;
        // A disk mounted on the user's folder itself holds ordinary folders.
        if (IsMountPoint(userFolder)) return "";
        return path.substr(0, path.find('/', userFolder.size() + 1));
    }
    return "";
}

bool SysfsRemovable(const QString& device) {
    if (!device.startsWith("/dev/")) return false;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // Resolves links such as those under /dev/disk to the real device name, such as sdb1.
    const QString name = QFileInfo(canonical.isEmpty() ? device : canonical).fileName();
    const QString block = "/sys/class/block/" + name;
    // The second candidate is the removable file in the folder above the device's real sysfs
    // folder, which for a partition is its whole disk.
    for (const QString& candidate : {block + "/removable", QFileInfo(block).canonicalFilePath() + "/../removable"}) {
        std::string value;
        if (ReadWholeFile(candidate.toStdString(), value) == 0 && !value.empty() && value[0] == '1') return true;
    }
    return false;
}

// The UUID of the file system on a block device, from udev's links or blkid.
std::string FileSystemUuid(const QString& device) {
    struct stat dev {};
    if (!device.startsWith("/dev/") || ::stat(device.toLocal8Bit().constData(), &dev) != 0 || !S_ISBLK(dev.st_mode))
        return "";
    std::error_code ec;
    // Matches by device number rather than by name, so any path to the same block device finds its
    // link; with the error_code, a folder that cannot be read yields no entries.
    for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-uuid", ec)) {
        struct stat target {};
        if (::stat(link.path().c_str(), &target) == 0 && S_ISBLK(target.st_mode) && target.st_rdev == dev.st_rdev)
            return link.path().filename().string();
    }
    QProcess blkid;
    // Falls back to blkid with five seconds to answer; any failure gives "".
    blkid.start("blkid", {"-s", "UUID", "-o", "value", device});
    if (blkid.waitForFinished(5000) && blkid.exitCode() == 0)
        return QString::fromUtf8(blkid.readAllStandardOutput()).trimmed().toStdString();
    return "";
}

}  // namespace

std::string VolumeIdentity(const std::string& path) {
    const auto media = ReadMedia();
    const int simulated = FindSimulated(media, path);
    if (simulated >= 0) return "simulated volume on " + media[static_cast<size_t>(simulated)].root;
    std::string probe = path;
    while (!probe.empty() && !PathExists(probe)) probe = FolderPart(probe);
    QStorageInfo storage(QString::fromStdString(probe.empty() ? "/" : probe));
    if (!storage.isValid()) return "";
    const QString device = QString::fromUtf8(storage.device());
    const std::string uuid = FileSystemUuid(device);
    if (!uuid.empty()) return "UUID " + uuid;
    // Without a UUID, the device and its mount point stand in for the identity.
    return device.toStdString() + " on " + storage.rootPath().toStdString();
}

int GetVolumeLabel(const std::string& path, std::string& label) {
    label.clear();
    const auto media = ReadMedia();
    const int simulated = FindSimulated(media, path);
    if (simulated >= 0) {
        if (!IsFolder(media[static_cast<size_t>(simulated)].root)) return ENOMEDIUM;
        label = media[static_cast<size_t>(simulated)].label;
        return 0;
    }
    QStorageInfo info(QString::fromStdString(path));
    if (!info.isValid()) return ENOENT;
    label = info.name().toStdString();
    if (!label.empty()) return 0;
    // Without udev's /dev/disk/by-label Qt reports no label; ask blkid.
    const QString device = QString::fromUtf8(info.device());
    if (!device.startsWith("/dev/")) return 0;
    QProcess blkid;
    blkid.start("blkid", {"-s", "LABEL", "-o", "value", device});
    // A blkid failure leaves the label empty but still returns 0.
    if (blkid.waitForFinished(5000) && blkid.exitCode() == 0)
        label = QString::fromUtf8(blkid.readAllStandardOutput()).trimmed().toStdString();
    return 0;
}

int GetVolumeInfo(const std::string& path, VolumeInfo& info) {
    info = VolumeInfo();
    const auto media = ReadMedia();
    const int simulated = FindSimulated(media, path);
    if (simulated >= 0) {
        const auto& v = media[static_cast<size_t>(simulated)];
        info = {v.root, TypeFromName(v.type), v.fileSystem};
        // A removable volume without its folder is a drive with no disk.
        if (!IsFolder(v.root)) return ENOMEDIUM;
        if (v.size.empty()) {
            // Without a size, the real free space under the folder is reported.
            info.freeBytes = static_cast<uint64_t>(QStorageInfo(QString::fromStdString(v.root)).bytesAvailable());
        } else {
            uint64_t used = 0;
            std::error_code ec;
            // Free space is the size less all regular files under the folder, never below zero:
            // size "1000000" with 250000 used gives 750000, and with 1200000 used gives 0.
            for (const auto& e : std::filesystem::recursive_directory_iterator(v.root, ec))
                if (e.is_regular_file(ec)) used += e.file_size(ec);
            const uint64_t size = std::strtoull(v.size.c_str(), nullptr, 10);
            info.freeBytes = size > used ? size - used : 0;
        }
        return 0;
    }
    // The mount point of a disk that was taken out stays behind, empty, on
    // the system disk: it is a drive with no disk, not a place to write.
    const std::string mountPoint = RemovableMountPoint(path);
    // A removable-media folder that is no longer a mount point reports its root and the Removable
    // type along with ENOMEDIUM.
    if (!mountPoint.empty() && !IsMountPoint(mountPoint)) {
        info.root = mountPoint;
        info.type = DriveType::Removable;
        return ENOMEDIUM;
    }
    std::string probe = path;
    while (!probe.empty() && !PathExists(probe)) probe = FolderPart(probe);
    QStorageInfo storage(QString::fromStdString(probe.empty() ? "/" : probe));
    if (!storage.isValid()) return ENOENT;
    info.root = storage.rootPath().toStdString();
    info.fileSystem = storage.fileSystemType().toStdString();
    const QString device = QString::fromUtf8(storage.device());
    static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
    info.type = DriveType::Fixed;
    for (const char* n : kNetwork)
        if (info.fileSystem == n) info.type = DriveType::Network;
    // Later checks override earlier ones: an ISO 9660 file system or a /dev/sr device is a CD,
    // otherwise a removable sysfs flag or a mount under /media or /run/media makes it Removable,
    // even after a network match.
    if (info.fileSystem == "iso9660" || device.startsWith("/dev/sr"))
        info.type = DriveType::CdRom;
    else if (SysfsRemovable(device) || info.root.rfind("/media/", 0) == 0 || info.root.rfind("/run/media/", 0) == 0)
        info.type = DriveType::Removable;
    info.freeBytes = static_cast<uint64_t>(storage.bytesAvailable());
    return 0;
}

bool IsRemovableVolume(const std::string& path) {
    VolumeInfo volume;
    // The error is ignored: volume holds whatever GetVolumeInfo set before returning, such as
    // Removable for an emptied mount point.
    GetVolumeInfo(path, volume);
    return IsRemovable(volume);
}

int SetVolumeLabel(const std::string& path, const std::string& label, std::string& errorText) {
    auto media = ReadMedia();
    const int simulated = FindSimulated(media, path);
    if (simulated >= 0) {
        if (!IsFolder(media[static_cast<size_t>(simulated)].root)) {
            errorText = GetSystemErrorText(ENOMEDIUM);
            return ENOMEDIUM;
        }
        // The label is changed in the whole list and the list written back, so the other lines
        // keep their fields.
        media[static_cast<size_t>(simulated)].label = label;
        const int err = WriteMedia(media);
        if (err) errorText = GetSystemErrorText(err);
        return err;
    }
    QStorageInfo storage(QString::fromStdString(path));
    if (!storage.isValid()) {
        errorText = GetSystemErrorText(ENOENT);
        return ENOENT;
    }
    const std::string type = storage.fileSystemType().toStdString();
    const QString device = QString::fromUtf8(storage.device());
    QString tool;
    // The labelling tool is chosen by file-system type; fuseblk is treated as NTFS.
    if (type == "vfat" || type == "msdos") tool = "fatlabel";
    else if (type == "exfat") tool = "exfatlabel";
    else if (type.rfind("ext", 0) == 0) tool = "e2label";
    else if (type == "ntfs" || type == "ntfs3" || type == "fuseblk") tool = "ntfslabel";
    if (tool.isEmpty()) {
        errorText = "Volume labels cannot be written on " + type + " file systems.";
        return ENOTSUP;
    }
    QProcess process;
    // Arguments go as a list, so no shell sees the label.
    process.start(tool, {device, QString::fromStdString(label)});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The tool's error output becomes the message; a timeout, crash or nonzero exit gives EIO.
        errorText = QString::fromUtf8(process.readAllStandardError()).trimmed().toStdString();
        if (errorText.empty()) errorText = tool.toStdString() + " could not be run.";
        return EIO;
    }
    return 0;
}

}  // namespace platform

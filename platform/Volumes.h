#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class DriveType { Unknown, Fixed, Removable, CdRom, Network };

// Not the label: reading that may start a program, so GetVolumeLabel
// (FileSystem.h) reads it only for the callers that need it.
struct VolumeInfo {
    std::string root;    // the mount point
    DriveType type = DriveType::Unknown;
    std::string fileSystem;
    uint64_t freeBytes = 0;
};

// The volume holding a path, from the mount table and sysfs, or from the
// simulated media that VELLORA_MEDIA names. Returns 0, or an errno when the
// volume cannot be reached (ENOMEDIUM for a disk not inserted: a simulated
// one, or a /media/USER/NAME or /run/media/USER/NAME folder with no disk
// mounted on it; root and type are still filled in then).
int GetVolumeInfo(const std::string& path, VolumeInfo& info);

// A removable or optical drive: its disk may be taken out or changed.
inline bool IsRemovable(const VolumeInfo& volume) {
    return volume.type == DriveType::Removable || volume.type == DriveType::CdRom;
}
// Whether a path lies on such a drive (with or without its disk in).
bool IsRemovableVolume(const std::string& path);

// What tells the volume holding a path from any other mounted at the same
// place: "UUID <uuid>" of its file system, else "<device> on <mount point>".
// A path that does not exist yet is told by the nearest folder above it.
// "" when not even that can be found.
std::string VolumeIdentity(const std::string& path);

// Writes a volume label with the file system's label tool (or into the
// simulated media file). Returns 0, else an errno with `errorText` set.
int SetVolumeLabel(const std::string& path, const std::string& label, std::string& errorText);

}  // namespace platform

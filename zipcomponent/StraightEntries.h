#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zipcomponent {

// An entry of a plain zip as the straight reader sees it: what a restore
// needs to choose it, place it and read it, without libzip.
struct StraightEntry {
    uint64_t position = 0;  // in directory order: libzip's index of it
    std::string name;       // as stored; a folder marked by its attribute alone gets its "/"
    uint64_t size = 0, compressedSize = 0, localOffset = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    bool encrypted = false;
    uint32_t unixMode = 0;       // the stored Unix mode, 0 when there is none
    time_t modified = 0;
    bool hasOwner = false;
    uint32_t owner = 0, group = 0;
    // Stored or deflated and not encrypted: ReadStraight reads it.
    bool Straight() const { return !encrypted && (method == 0 || method == 8); }
};

// Walks a plain zip's directory in pieces, with libzip's index and name for
// each entry, so that a directory of millions
// of entries costs no more memory than the entries `wanted` keeps. False
// when the archive cannot be read this way (split, damaged, names or times
// that only libzip reads as it means them): the caller then asks libzip.
bool ReadStraightEntries(const std::string& archivePath, const std::function<bool(std::string_view name)>& wanted,
                         std::vector<StraightEntry>& out);

// Hands out every entry's base path ("" when it has none) and name, in
// directory order, reading the directory in pieces; false, with nothing
// handed out, when the archive cannot be read this way.
bool WalkEntryNames(const std::string& archivePath,
                    const std::function<void(std::string_view basePath, std::string_view name)>& visit);

// Reads one straight entry's data to its end from the archive open as `fd`,
// checking its size and CRC: 0, -1 when the sink stopped, or the reason the
// entry failed.
int ReadStraight(int fd, const StraightEntry& entry, const std::function<bool(const char*, size_t)>& sink);

}  // namespace zipcomponent

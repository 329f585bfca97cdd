/*
 * Reads an archive's central directory straight from its bytes, without a libzip open.
 * ReadDirectoryHere loads a whole directory for totals. WalkCentralDirectory hands each header
 * from a DirectoryWindow to a visitor, and ReadCentralDirectory uses that visitor to build
 * DirectoryEntry records through ReadDirectoryEntry. A false result anywhere sends the caller to
 * libzip. TotalsOf gives the same totals for a directory already read.
 */
#include "zipcomponent/CentralDirectory.h"

#include "platform/Utf8.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/ExtraFields.h"
#include "zipcomponent/ZipRecords.h"

#include <zip.h>

#include <algorithm>

namespace zipcomponent {

using namespace records;

namespace {

// Method 99 marks an AES entry; its real compression method lies in the AES extra field.
constexpr uint16_t kWinZipAesMethod = 99;
// Bit 0 of the general-purpose flags: the entry is encrypted.
constexpr uint16_t kEncryptedFlag = 1;
// Bit 6 of the general-purpose flags: strong encryption, which is read here only as unknown.
constexpr uint16_t kStrongEncryptionFlag = 1 << 6;
// The host byte in the high half of "version made by"; 3 is Unix.
constexpr uint64_t kHostUnix = 3;

}  // namespace

// Any control byte other than CR, LF or tab refuses the name, even inside valid UTF-8. For
// example, a name holding byte 0x01 gives false before UTF-8 is checked.
bool NameReadsUnconverted(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 && byte != '\r' && byte != '\n' && byte != '\t') return false;
    }
    return platform::IsValidUtf8(name);
}

namespace {

// The directory of an archive whose end record and directory both lie in
// the file at archivePath: a plain zip, or a split archive's last part.
bool ReadDirectoryHere(const std::string& archivePath, EndRecord& end, std::string& cd) {
    // The chain stops at the first failure. A directory that starts on a different disk than the
    // end record is refused, since only this one file is read.
    Parts file;
    return file.Open(archivePath, 1) && ReadEnd(file, end) && end.cdDisk == end.disk &&
           file.Read(0, end.cdOffset, end.cdSize, cd);
}

}  // namespace

// The year from the header's DOS date word (offset 14, bits 9 up, counted from 1980) decides how
// the 32-bit field reads. For example, a date word of 0x5000 shifts to 40, giving year 2020.
bool ReadCentralTime(const std::string& cd, const CentralView& v, size_t data, uint64_t length, time_t& modified) {
    uint32_t field = 0;
    if (!extra::DecodeTime(std::string_view(cd).substr(data, static_cast<size_t>(length)), field)) return false;
    const int dosYear = static_cast<int>(Get(cd, v.at + 14, 2) >> 9) + 1980;
    modified = TimeFromField(field, dosYear);
    return true;
}

// Only the end record is read, so the count is what it claims, unchecked against the headers.
bool ReadEntryCount(const std::string& archivePath, uint64_t& entries) {
    Parts file;
    EndRecord end;
    if (!file.Open(archivePath, 1) || !ReadEnd(file, end)) return false;
    entries = end.entries;
    return true;
}

// A damaged header gives false and leaves totals holding the headers counted so far. Disk numbers
// count from zero, so an end record on disk 2 gives 3 disks.
bool ReadDirectoryTotals(const std::string& archivePath, DirectoryTotals& totals) {
    EndRecord end;
    std::string cd;
    if (!ReadDirectoryHere(archivePath, end, cd)) return false;
    totals = DirectoryTotals();
    size_t at = 0;
    for (uint64_t k = 0; k < end.entries; ++k) {
        CentralView v;
        if (!ReadCentral(cd, at, v)) return false;
        ++totals.entries;
        totals.compressed += v.compressed;
        totals.uncompressed += v.uncompressed;
        // The nameLength test keeps an empty name from indexing before its own start.
        if (v.nameLength && cd[v.NameAt() + v.nameLength - 1] == '/') ++totals.folders;
        if (v.flags & kEncryptedFlag) ++totals.encrypted;
        at = v.End();
    }
    totals.disks = end.disk + 1;
    totals.commentLength = end.comment.size();
    return true;
}

// A directory read through a keep filter, or from a split archive's last part, is not updatable
// and may be incomplete, so it gives no totals. Updatable implies disk 0, hence one disk.
bool TotalsOf(const CentralDirectory& directory, DirectoryTotals& totals) {
    if (!directory.updatable) return false;
    totals = DirectoryTotals();
    totals.entries = directory.entries.size();
    for (const auto& e : directory.entries) {
        totals.compressed += e.compressedSize;
        totals.uncompressed += e.size;
        if (!e.name.empty() && e.name.back() == '/') ++totals.folders;
        if (e.encryption != ZIP_EM_NONE) ++totals.encrypted;
    }
    totals.disks = 1;
    totals.commentLength = directory.comment.size();
    return true;
}

// The method comes from offset 10 of the header. The encryption flags give none, unknown (strong)
// or traditional; an AES field may then replace both encryption and method.
bool ReadDirectoryEntry(const std::string& cd, const CentralView& v, std::string_view name, DirectoryEntry& e) {
    e.name.assign(name);
    e.size = v.uncompressed;
    e.compressedSize = v.compressed;
    e.method = static_cast<uint16_t>(Get(cd, v.at + 10, 2));
    e.encryption = !(v.flags & kEncryptedFlag)          ? ZIP_EM_NONE
                   : (v.flags & kStrongEncryptionFlag) ? ZIP_EM_UNKNOWN
                                                        : ZIP_EM_TRAD_PKWARE;
    // Only the first timestamp field and the first AES field count. The result needs a decoded
    // time and, for method 99, an AES field.
    bool timeSeen = false, timed = false, aes = false, damaged = false;
    ForEachExtraField(cd, v.ExtraAt(), v.extraLength, [&](uint64_t id, size_t data, uint64_t length) {
        if (id == extra::kExtendedTimestampId && !timeSeen) {
            timeSeen = true;
            timed = ReadCentralTime(cd, v, data, length, e.modified);
        } else if (id == extra::kBasePathId && e.basePath.empty()) {
            e.basePath.assign(extra::DecodeBasePath(std::string_view(cd).substr(data, static_cast<size_t>(length))));
        } else if (id == extra::kWinZipAesId && !aes && e.method == kWinZipAesMethod) {
            // A field not 7 bytes long or lacking "AE" sets damaged and hands false back to
            // ForEachExtraField.
            if (length != 7 || cd.compare(data + 2, 2, "AE") != 0) return !(damaged = true);
            const auto strength = static_cast<unsigned char>(cd[data + 4]);
            // Strength 1 to 3 maps onto libzip's consecutive AES values, so strength 3 gives
            // ZIP_EM_AES_128 + 2. Any other strength is unknown.
            e.encryption = strength >= 1 && strength <= 3 ? static_cast<uint16_t>(ZIP_EM_AES_128 + strength - 1)
                                                          : ZIP_EM_UNKNOWN;
            e.method = static_cast<uint16_t>(Get(cd, data + 5, 2));
            aes = true;
        }
        return true;
    });
    // A time only the local header carries, or none at all, is libzip's to read.
    return !damaged && timed && !(e.method == kWinZipAesMethod && !aes);
}

// An update may walk only a one-part archive (disk 0). A listing also accepts a last part that
// holds the whole directory.
bool WalkCentralDirectory(const std::string& archivePath, DirectoryUse use, EndRecord& end,
                          const std::function<bool(const CentralHeader&)>& visit) {
    Parts file;
    if (!file.Open(archivePath, 1) || !ReadEnd(file, end) || end.cdDisk != end.disk ||
        (end.disk != 0 && use != DirectoryUse::Listing))
        return false;
    // The window reads the directory in pieces from the first file's descriptor, starting at
    // cdOffset.
    DirectoryWindow window(file.Fd(0), end.cdOffset, end.cdSize);
    for (uint64_t k = 0; k < end.entries; ++k) {
        CentralView v;
        if (!window.Next(v)) return false;
        const std::string& cd = window.Buffer();
        // The name points into the window's buffer; a visitor keeps a copy, as ReadDirectoryEntry
        // does.
        const std::string_view name(cd.data() + v.NameAt(), v.nameLength);
        // libzip is asked for a Unix entry's name as stored (NameFlags), and
        // converts any other that is not plainly UTF-8.
        const bool madeOnUnix = Get(cd, v.at + 5, 1) == kHostUnix;
        // One non-Unix name that libzip would convert ends the whole walk with false.
        if (!madeOnUnix && !NameReadsUnconverted(name)) return false;
        if (!visit({cd, v, name, madeOnUnix, k})) return false;
    }
    return true;
}

// Out is reset first. A false result leaves it not updatable, possibly with partial entries.
bool ReadCentralDirectory(const std::string& archivePath, CentralDirectory& out, DirectoryUse use,
                          const std::function<bool(std::string_view name)>& keep) {
    out = CentralDirectory();
    EndRecord end;
    const bool read = WalkCentralDirectory(archivePath, use, end, [&](const CentralHeader& h) {
        // Entries that keep refuses are skipped unread, so their fields are never checked.
        if (keep && !keep(h.name)) return true;
        if (!keep && h.position == 0)
            out.entries.reserve(static_cast<size_t>(std::min<uint64_t>(end.entries, end.cdSize / kCentralSize)));
        return ReadDirectoryEntry(h.cd, h.v, h.name, out.entries.emplace_back());
    });
    if (!read) return false;
    out.comment = end.comment;
    // Only a one-part archive read whole may plan an update.
    out.updatable = end.disk == 0 && !keep;
    return true;
}

}  // namespace zipcomponent

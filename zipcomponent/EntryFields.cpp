/*
 * Reads and writes per-entry metadata through libzip. This covers extra fields (extended
 * timestamp, base path, Unix owner), external attributes for Unix mode and folder flag, and
 * name-encoding flags. SetField and GetField serve every field accessor. Times pass through
 * StorableTime and TimeFromField so that a 32-bit field reaches past 2038.
 */
#include "zipcomponent/EntryFields.h"

#include "platform/Utf8.h"
#include "zipcomponent/ExtraFields.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace zipcomponent {

namespace {

// The first field with this id (slot 0) is replaced, or a new one is appended when none exists.
// The length is cut to 16 bits.
bool SetField(zip_t* za, zip_uint64_t index, zip_uint16_t id, std::string_view data, zip_flags_t where) {
    const zip_int16_t existing = zip_file_extra_fields_count_by_id(za, index, id, where);
    const zip_uint16_t slot = existing > 0 ? 0 : ZIP_EXTRA_FIELD_NEW;
    return zip_file_extra_field_set(za, index, id, slot, reinterpret_cast<const zip_uint8_t*>(data.data()),
                                    static_cast<zip_uint16_t>(data.size()), where) == 0;
}

// The field's data in the central header, else in the local one; null when
// neither has it.
std::optional<std::string_view> GetField(zip_t* za, zip_uint64_t index, zip_uint16_t id, bool localToo) {
    zip_uint16_t length = 0;
    // The central header is preferred; the local one is read only when localToo asks.
    const zip_uint8_t* field = zip_file_extra_field_get_by_id(za, index, id, 0, &length, ZIP_FL_CENTRAL);
    if (!field && localToo) field = zip_file_extra_field_get_by_id(za, index, id, 0, &length, ZIP_FL_LOCAL);
    if (!field) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(field), length);
}

}  // namespace

// The range spans both readings of a 32-bit field, signed below zero and unsigned above INT32_MAX.
time_t StorableTime(time_t t) {
    return std::clamp<time_t>(t, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max());
}

// A negative field counts as unsigned only when the DOS year is 2038 or later. For example, field
// 0x80000000 with year 2040 gives 2147483648, not -2147483648.
time_t TimeFromField(uint32_t field, int dosYear) {
    const auto asSigned = static_cast<int32_t>(field);
    return asSigned < 0 && dosYear >= 2038 ? static_cast<time_t>(field) : static_cast<time_t>(asSigned);
}

bool SetEntryTime(zip_t* za, zip_uint64_t index, time_t mtime) {
    const std::string field = extra::EncodeTime(mtime);
    // All three writes are tried even after a failure, because ok sits on the right of each &&.
    bool ok = zip_file_set_mtime(za, index, StorableTime(mtime), 0) == 0;
    ok = SetField(za, index, extra::kExtendedTimestampId, field, ZIP_FL_LOCAL) && ok;
    ok = SetField(za, index, extra::kExtendedTimestampId, field, ZIP_FL_CENTRAL) && ok;
    return ok;
}

// Preference runs: extended timestamp, then NTFS field, then DOS time, else 0. Without a DOS time
// the year is 0, so a negative field stays negative.
time_t GetEntryTime(zip_t* za, zip_uint64_t index) {
    zip_stat_t st;
    const bool dosKnown = zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME);
    uint32_t t = 0;
    const auto field = GetField(za, index, extra::kExtendedTimestampId, true);
    if (field && extra::DecodeTime(*field, t)) {
        std::tm local {};
        if (dosKnown) localtime_r(&st.mtime, &local);
        return TimeFromField(t, dosKnown ? local.tm_year + 1900 : 0);
    }
    // The NTFS field that 7-Zip and Windows tools write.
    time_t ntfs = 0;
    if (const auto times = GetField(za, index, extra::kNtfsTimesId, true); times && extra::DecodeNtfsTime(*times, ntfs))
        return ntfs;
    return dosKnown ? st.mtime : 0;
}

zip_flags_t NameEncoding(std::string_view name) {
    // A name that is not valid UTF-8 is written as CP437.
    return platform::IsValidUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
}

// Unix-made entries have their names read raw, the case WalkCentralDirectory lets pass unchecked.
zip_flags_t NameFlags(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t external = 0;
    const bool unix = zip_file_get_external_attributes(za, index, 0, &opsys, &external) == 0 && opsys == ZIP_OPSYS_UNIX;
    return unix ? ZIP_FL_ENC_RAW : 0;
}

bool SetBasePath(zip_t* za, zip_uint64_t index, const std::string& basePath) {
    return SetField(za, index, extra::kBasePathId, extra::EncodeBasePath(basePath), ZIP_FL_CENTRAL);
}

std::string GetBasePath(zip_t* za, zip_uint64_t index) {
    const auto field = GetField(za, index, extra::kBasePathId, false);
    return field ? std::string(extra::DecodeBasePath(*field)) : std::string();
}

bool SetUnixAttributes(zip_t* za, zip_uint64_t index, uint32_t mode) {
    const bool folder = S_ISDIR(mode);
    // Type and permission bits fill the high half, and 0x10 is the DOS folder attribute. For
    // example, mode 040755 gives (040755 << 16) | 0x10.
    const uint32_t external = ((mode & (S_IFMT | 07777)) << 16) | (folder ? 0x10 : 0);
    return zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, external) == 0;
}

uint32_t GetUnixMode(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t external = 0;
    // A failed read or a non-Unix entry gives 0, the same as a mode with no bits.
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &external) != 0 || opsys != ZIP_OPSYS_UNIX) return 0;
    return external >> 16;
}

bool HasFolderAttribute(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t external = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &external) != 0) return false;
    // A Unix entry with mode bits is judged by its type bits; any other entry by the DOS folder
    // attribute.
    if (opsys == ZIP_OPSYS_UNIX && (external >> 16) != 0) return ((external >> 16) & 0170000) == 0040000;
    return (external & 0x10) != 0;
}

bool SetOwner(zip_t* za, zip_uint64_t index, uint32_t owner, uint32_t group) {
    const std::string field = extra::EncodeOwner(owner, group);
    // Both headers are written even when the local write fails, and false results from either.
    const bool local = SetField(za, index, extra::kUnixOwnerId, field, ZIP_FL_LOCAL);
    return SetField(za, index, extra::kUnixOwnerId, field, ZIP_FL_CENTRAL) && local;
}

bool GetOwner(zip_t* za, zip_uint64_t index, uint32_t& owner, uint32_t& group) {
    // The central header is read first, then the local one.
    const auto field = GetField(za, index, extra::kUnixOwnerId, true);
    return field && extra::DecodeOwner(*field, owner, group);
}

}  // namespace zipcomponent

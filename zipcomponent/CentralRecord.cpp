/*
 * Splits central headers into fixed bytes, name, comment and non-zip64 extra fields, and writes
 * them back with a fresh zip64 field. ParseCentral fills CentralRecord values, a caller may change
 * their sizes, offset and disk, and Encode rebuilds each header.
 */
#include "zipcomponent/CentralRecord.h"

#include "zipcomponent/ExtraFields.h"
#include "zipcomponent/ZipRecords.h"

#include <algorithm>

namespace zipcomponent {

using namespace records;
// The member `extra` hides the namespace inside CentralRecord.
namespace ef = zipcomponent::extra;

std::string CentralRecord::Encode() const {
    const ef::Zip64Figures figures{uncompressed, compressed, offset, disk};
    std::string head = fixed;
    // Figures too large for 32 or 16 bits are written as all ones, and EncodeZip64 carries them
    // instead. The offsets are: 24 uncompressed, 20 compressed, 42 local offset, 34 disk.
    Set(head, 24, std::min(uncompressed, ef::kFull32), 4);
    Set(head, 20, std::min(compressed, ef::kFull32), 4);
    Set(head, 42, std::min(offset, ef::kFull32), 4);
    Set(head, 34, std::min(disk, ef::kFull16), 2);
    const std::string zip64 = ef::EncodeZip64(figures);
    // The zip64 field goes before the other extra fields.
    const std::string allExtra = (zip64.empty() ? std::string() : ef::Field(ef::kZip64Id, zip64)) + extra;
    // All three lengths are rewritten, since allExtra can differ in size from the stored extra.
    Set(head, 28, name.size(), 2);
    Set(head, 30, allExtra.size(), 2);
    Set(head, 32, comment.size(), 2);
    return head + name + allExtra + comment;
}

bool ParseCentral(const std::string& cd, uint64_t entries, std::vector<CentralRecord>& out) {
    size_t at = 0;
    for (uint64_t k = 0; k < entries; ++k) {
        CentralView v;
        if (!ReadCentral(cd, at, v)) return false;
        CentralRecord h;
        h.fixed = cd.substr(at, kCentralSize);
        h.name = cd.substr(v.NameAt(), v.nameLength);
        h.comment = cd.substr(v.ExtraAt() + v.extraLength, v.commentLength);
        h.uncompressed = v.uncompressed;
        h.compressed = v.compressed;
        h.offset = v.offset;
        h.disk = v.disk;
        ForEachExtraField(cd, v.ExtraAt(), v.extraLength, [&](uint64_t id, size_t data, size_t length) {
            // Data minus 4 takes in the field's id and length bytes, so each field is copied
            // whole. The stored zip64 field is dropped because Encode makes a new one.
            if (id != extra::kZip64Id) h.extra += cd.substr(data - 4, 4 + length);
            return true;
        });
        out.push_back(std::move(h));
        at = v.End();
    }
    return true;
}

}  // namespace zipcomponent

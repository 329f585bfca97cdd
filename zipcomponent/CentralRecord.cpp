#include "zipcomponent/CentralRecord.h"

#include "zipcomponent/ZipRecords.h"

namespace zipcomponent {

using namespace records;

std::string CentralRecord::Encode() const {
    std::string zip64;
    std::string head = fixed;
    auto field = [&](size_t at, int bytes, uint64_t value, uint64_t max) {
        if (value >= max) {
            Set(head, at, max, bytes);
            Put(zip64, value, bytes == 2 ? 4 : 8);
        } else {
            Set(head, at, value, bytes);
        }
    };
    // The zip64 field's figures go in this order.
    field(24, 4, uncompressed, 0xFFFFFFFF);
    field(20, 4, compressed, 0xFFFFFFFF);
    field(42, 4, offset, 0xFFFFFFFF);
    field(34, 2, disk, 0xFFFF);
    std::string allExtra;
    if (!zip64.empty()) {
        Put(allExtra, 0x0001, 2);
        Put(allExtra, zip64.size(), 2);
        allExtra += zip64;
    }
    allExtra += extra;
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
            if (id != 0x0001) h.extra += cd.substr(data - 4, 4 + length);
            return true;
        });
        out.push_back(std::move(h));
        at = v.End();
    }
    return true;
}

}  // namespace zipcomponent

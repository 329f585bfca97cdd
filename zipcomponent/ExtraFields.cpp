/*
 * Builds and parses the bodies of zip extra fields, and Field wraps a body in its id and length.
 * Each encoder has its decoder beside it. Every decoder checks lengths against the data before it
 * reads; on a bad field it returns false or leaves the values unchanged.
 */
#include "zipcomponent/ExtraFields.h"

#include "zipcomponent/StoredTime.h"
#include "zipcomponent/ZipRecords.h"

namespace zipcomponent::extra {

using records::Get;
using records::Put;

std::string Field(uint16_t id, std::string_view data) {
    std::string out;
    out.reserve(4 + data.size());
    Put(out, id, 2);
    Put(out, data.size(), 2);
    out.append(data);
    return out;
}

std::string EncodeTime(time_t mtime) {
    // The flags byte 1 says that only the modification time follows, five bytes in all.
    std::string field(1, '\1');
    Put(field, static_cast<uint32_t>(StorableTime(mtime)), 4);
    return field;
}

bool DecodeTime(std::string_view data, uint32_t& field) {
    if (data.size() < 5 || !(data[0] & 1)) return false;
    field = static_cast<uint32_t>(Get(data, 1, 4));
    return true;
}

bool DecodeNtfsTime(std::string_view data, time_t& modified) {
    // The first four bytes are reserved; after them come records of a tag, a size and data.
    for (size_t at = 4; at + 4 <= data.size();) {
        const auto tag = Get(data, at, 2);
        const auto size = static_cast<size_t>(Get(data, at + 2, 2));
        at += 4;
        if (at + size > data.size()) return false;
        if (tag == 1 && size >= 8) {
            // For example, ticks of kUnixEpochTicks plus 15000000 give time 1, since the division
            // drops the half second; earlier ticks are refused.
            constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
            const uint64_t ticks = Get(data, at, 8);
            if (ticks < kUnixEpochTicks) return false;
            modified = static_cast<time_t>((ticks - kUnixEpochTicks) / 10000000ULL);
            return true;
        }
        at += size;
    }
    return false;
}

std::string EncodeOwner(uint32_t owner, uint32_t group) {
    // This is version 1 and the size 4 of the owner number; the group gets its own size byte,
    // making 11 bytes in all.
    std::string field = "\1\4";
    Put(field, owner, 4);
    field += '\4';
    Put(field, group, 4);
    return field;
}

bool DecodeOwner(std::string_view data, uint32_t& owner, uint32_t& group) {
    size_t at = 1;
    auto number = [&](uint32_t& out) {
        if (at >= data.size()) return false;
        const auto size = static_cast<size_t>(static_cast<unsigned char>(data[at++]));
        // Sizes from 1 to 8 are taken, but a value above 32 bits fails the whole decode.
        if (size == 0 || size > 8 || at + size > data.size()) return false;
        const uint64_t value = Get(data, at, static_cast<int>(size));
        at += size;
        if (value > UINT32_MAX) return false;
        out = static_cast<uint32_t>(value);
        return true;
    };
    return !data.empty() && data[0] == 1 && number(owner) && number(group);
}

std::string EncodeZip64(const Zip64Figures& f) {
    std::string field;
    // The test is >= because a size of exactly 0xFFFFFFFF would read as full in its header field,
    // so it must be stored here too.
    if (f.uncompressed >= kFull32) Put(field, f.uncompressed, 8);
    if (f.compressed >= kFull32) Put(field, f.compressed, 8);
    if (f.offset >= kFull32) Put(field, f.offset, 8);
    if (f.disk >= kFull16) Put(field, f.disk, 4);
    return field;
}

void DecodeZip64(std::string_view data, Zip64Figures& f) {
    size_t at = 0;
    auto take = [&](auto& value, size_t bytes, uint64_t full) {
        // A figure that is not full in its header takes no bytes, so the later figures move
        // forward; a figure the data is too short for keeps its full value.
        if (value != full || at + bytes > data.size()) return;
        value = static_cast<std::remove_reference_t<decltype(value)>>(Get(data, at, static_cast<int>(bytes)));
        at += bytes;
    };
    take(f.uncompressed, 8, kFull32);
    take(f.compressed, 8, kFull32);
    take(f.offset, 8, kFull32);
    take(f.disk, 4, kFull16);
}

std::string EncodeLocalZip64(uint64_t uncompressed, uint64_t compressed) {
    std::string field;
    Put(field, uncompressed, 8);
    Put(field, compressed, 8);
    return field;
}

}  // namespace zipcomponent::extra

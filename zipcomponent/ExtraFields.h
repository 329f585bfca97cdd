#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The extra fields of zip headers this component writes or reads, each
// encoded and decoded here alone: libzip's path, the new-backup writer and
// the quick directory readers all go through these.
namespace zipcomponent::extra {

inline constexpr uint16_t kZip64Id = 0x0001;
inline constexpr uint16_t kNtfsTimesId = 0x000A;
// The standard extended timestamp: the exact modification time.
inline constexpr uint16_t kExtendedTimestampId = 0x5455;
// A private field: the base path the entry's name is relative to.
inline constexpr uint16_t kBasePathId = 0x6C76;
// Info-ZIP's Unix field: the owner and group numbers.
inline constexpr uint16_t kUnixOwnerId = 0x7875;
inline constexpr uint16_t kWinZipAesId = 0x9901;

// A whole field: its id, its length and its data.
std::string Field(uint16_t id, std::string_view data);

// Extended timestamp: flag bit 0, then the time as 32 bits (clamped to
// what the field holds). Decoding gives the stored 32 bits; false when the
// field carries no modification time.
std::string EncodeTime(time_t mtime);
bool DecodeTime(std::string_view data, uint32_t& field);

// NTFS times: attribute 1's modification time, in 100 ns steps since 1601.
bool DecodeNtfsTime(std::string_view data, time_t& modified);

// Unix owner, version 1: a size and a little-endian number for each of
// owner and group.
std::string EncodeOwner(uint32_t owner, uint32_t group);
bool DecodeOwner(std::string_view data, uint32_t& owner, uint32_t& group);

// Base path: its bytes as they are.
inline std::string_view EncodeBasePath(std::string_view basePath) { return basePath; }
inline std::string_view DecodeBasePath(std::string_view data) { return data; }

// Zip64 extended information: each figure whose header field is full
// (0xFFFFFFFF, 0xFFFF for the disk), in the order below.
struct Zip64Figures {
    uint64_t uncompressed = 0, compressed = 0, offset = 0;
    uint32_t disk = 0;
};
inline constexpr uint64_t kFull32 = 0xFFFFFFFF;
inline constexpr uint32_t kFull16 = 0xFFFF;
// A central header's field: the figures too large for their header fields;
// empty when none is.
std::string EncodeZip64(const Zip64Figures& figures);
// Takes the field's figures for those read as full.
void DecodeZip64(std::string_view data, Zip64Figures& figures);
// A local header's field: both sizes, always.
std::string EncodeLocalZip64(uint64_t uncompressed, uint64_t compressed);

}  // namespace zipcomponent::extra

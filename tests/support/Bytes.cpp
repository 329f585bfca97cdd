/*
 * Builds little-endian binary fixtures one field at a time, and gives helpers to show bytes as hex
 * and to make repeatable noise. Every Bytes method appends to the same string and returns the
 * builder, so calls chain.
 */
#include "tests/support/Bytes.h"

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

Bytes& Bytes::u8(uint8_t v) {
    m_data += static_cast<char>(v);
    return *this;
}

// Low byte first: u16(0x1234) appends 0x34, then 0x12.
Bytes& Bytes::u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }

Bytes& Bytes::u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }

Bytes& Bytes::str(std::string_view s) {
    // The length must fit in the single prefix byte, and 255 is refused as well.
    if (s.size() >= 255) throw std::logic_error("fixture strings are short");
    u8(static_cast<uint8_t>(s.size()));
    return raw(s);
}

Bytes& Bytes::raw(std::string_view s) {
    m_data.append(s);
    return *this;
}

Bytes& Bytes::newClass(uint16_t schema, std::string_view name) {
    // Unlike str, the name length here takes two bytes.
    return u16(0xFFFF).u16(schema).u16(static_cast<uint16_t>(name.size())).raw(name);
}

std::string Hex(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        out += b;
        // Puts a newline after every sixteenth byte and a space after each other byte, so output
        // always ends in one of the two.
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

std::string Noise(size_t bytes, uint64_t seed) {
    std::string out(bytes, '\0');
    uint64_t x = seed;
    for (size_t i = 0; i < bytes; i += 8) {
        // Each 8-byte chunk takes the next xorshift state.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The last chunk may be short: for 10 bytes, the second pass copies 2 bytes.
        std::memcpy(&out[i], &x, std::min<size_t>(8, bytes - i));
    }
    return out;
}

}  // namespace testsupport

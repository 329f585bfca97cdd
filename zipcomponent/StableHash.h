#pragma once

#include <cstdint>
#include <string_view>

namespace zipcomponent {

// FNV-1a: the same number for the same bytes in every process and build,
// for names that must not change from run to run.
inline uint64_t StableHash(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

}  // namespace zipcomponent

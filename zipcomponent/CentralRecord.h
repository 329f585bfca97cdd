#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zipcomponent {

// A central header held apart from its zip64 field, so that its sizes, its
// disk and its offset can be moved and written back in the forms they need.
struct CentralRecord {
    std::string fixed;                 // the 46 fixed bytes
    std::string name, extra, comment;  // extra without its zip64 field
    uint64_t uncompressed = 0, compressed = 0, offset = 0;
    uint32_t disk = 0;

    // The header with a zip64 field for the figures that need one.
    std::string Encode() const;
};

// Reads `entries` headers from the directory bytes `cd`; false when one is
// damaged or cut short.
bool ParseCentral(const std::string& cd, uint64_t entries, std::vector<CentralRecord>& out);

}  // namespace zipcomponent

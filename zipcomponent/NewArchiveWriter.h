#pragma once

#include "zipcomponent/CentralRecord.h"
#include "zipcomponent/PartSinks.h"
#include "zipcomponent/ZipRecords.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace zipcomponent {

// What an entry records besides its data, as the updating writer records it.
struct NewEntry {
    std::string_view name;  // as stored, "/" at the end of a folder's
    uint32_t mode = 0;      // Unix type and permissions
    time_t mtime = 0;
    uint32_t owner = 0, group = 0;
    std::string_view basePath;
};

// Writes an archive front to back, an entry at a time, into a sink: one
// temporary file, or the parts of a split archive. The central headers wait
// in an unlinked file of their own until the end, so a backup of many files
// holds nothing in memory per file. Entries carry the same fields as those
// libzip writes for an update. Nothing is in place before Commit, so a write
// that fails or is dropped leaves nothing behind. In a split archive no
// header is cut by the end of a part.
class CNewArchiveWriter {
public:
    static constexpr uint16_t kStored = 0;
    static constexpr uint16_t kDeflated = 8;
    static constexpr int kStopped = -1;

    // `split` writes the split signature first and numbers the disks;
    // otherwise the sink takes everything as one part.
    CNewArchiveWriter(IPartSink& sink, bool split) : m_sink(sink), m_split(split) {}
    ~CNewArchiveWriter();
    CNewArchiveWriter(const CNewArchiveWriter&) = delete;
    CNewArchiveWriter& operator=(const CNewArchiveWriter&) = delete;

    // Opens the first part; an errno on failure.
    int Create();
    // Writes the entry's local header. `large` reserves room for sizes of
    // 4 GiB or more.
    bool Begin(const NewEntry& entry, bool large);
    bool Write(const char* data, size_t length);
    // Completes the entry begun, its data written as `method` gives.
    bool End(uint16_t method, uint32_t crc, uint64_t rawBytes, uint64_t packedBytes);
    // Leaves the entry begun out, as if it had never been begun.
    bool Drop();
    // Copies an entry of another archive as it is stored there: 0, kStopped
    // when `goOn` said no, EINVAL when the entry is damaged, or an errno.
    int Copy(records::Parts& source, const CentralRecord& header, const std::function<bool()>& goOn);
    // Writes the directory and puts the archive in place; an errno on failure.
    int Commit(const std::string& comment);
    uint64_t Entries() const { return m_entries; }
    int PartsWritten() const { return m_part; }

private:
    uint64_t Used() const { return m_pendingStart + m_pending.size(); }
    bool Flush();
    bool NextPart();
    // A header or record that must stay in one part.
    bool Record(const std::string& bytes);
    bool Patch(int part, uint64_t at, const std::string& bytes);
    // Moves the central headers built so far to the spill file.
    bool SpillCentral();
    bool AddCentral(const CentralRecord& header);
    // Writes the central headers, each whole in one part, and records in
    // `end` where they begin and how many are on the last part.
    bool WriteCentral(records::EndRecord& end);

    IPartSink& m_sink;
    const bool m_split;
    bool m_open = false;
    int m_part = 0;                // 1-based, the part being written
    uint64_t m_capacity = 0;       // what that part may hold
    std::string m_pending;         // not yet handed to the sink
    uint64_t m_pendingStart = 0;   // offset in the part of m_pending[0]
    std::string m_central;         // central headers not yet spilled
    int m_spillFd = -1;
    uint64_t m_spilled = 0;        // central header bytes in the spill file
    uint64_t m_entries = 0;
    // The entry begun.
    NewEntry m_entry;
    int m_entryPart = 0;
    uint64_t m_entryStart = 0;
    bool m_entryLarge = false;
    uint16_t m_dosTime = 0, m_dosDate = 0;
};

}  // namespace zipcomponent

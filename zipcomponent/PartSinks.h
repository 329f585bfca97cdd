#pragma once

#include "zipcomponent/ArchiveSource.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zipcomponent {

// Where the bytes of an archive being written go, a part at a time. A plain
// archive is one part without a limit.
class IPartSink {
public:
    static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

    virtual ~IPartSink() = default;
    virtual int Open(int number) = 0;           // 0 or an errno
    virtual uint64_t Capacity(int number) = 0;  // bytes the opened part may hold
    virtual int Write(const std::string& bytes) = 0;
    // Rewrites bytes of a part written before. Sinks that hand each part on
    // when it is full cannot.
    virtual int Patch(int, uint64_t, std::string_view) { return ENOTSUP; }
    // Drops everything from `offset` of part `number` on; that part is the
    // open one again.
    virtual int Rewind(int, uint64_t) { return ENOTSUP; }
    virtual int Close() = 0;
    // All parts are written: `total` is now known.
    virtual int Finish(int total) = 0;
    virtual void Discard() = 0;
};

// What the sinks that write files share: the open file, written with its
// writeback started as it grows.
class FileSinkBase : public IPartSink {
public:
    int Write(const std::string& bytes) override;
    int Close() override;

protected:
    int PatchOpen(uint64_t offset, std::string_view bytes) const;
    int TruncateOpen(uint64_t offset);

    int m_fd = -1;
    off_t m_written = 0, m_flushedUpTo = 0;
};

// One temporary file, flushed and put in place by Finish.
class TempFileSink : public FileSinkBase {
public:
    explicit TempFileSink(ArchiveFileTarget target) : m_target(std::move(target)) {}
    ~TempFileSink() override { Discard(); }
    int Open(int number) override;
    uint64_t Capacity(int) override { return kNoLimit; }
    int Patch(int, uint64_t offset, std::string_view bytes) override { return PatchOpen(offset, bytes); }
    int Rewind(int, uint64_t offset) override { return TruncateOpen(offset); }
    int Finish(int total) override;
    void Discard() override;

private:
    ArchiveFileTarget m_target;
    std::string m_temp;
};

// Parts as files beside the archive, each written under a temporary name.
// Finish puts them in place of the old ones through a journal, so that a
// run cut short at any point leaves the old archive or the new one whole.
class FilePartSink : public FileSinkBase {
public:
    FilePartSink(std::string archivePath, uint64_t partSize) : m_archive(std::move(archivePath)), m_size(partSize) {}
    ~FilePartSink() override { Discard(); }
    int Open(int number) override;
    uint64_t Capacity(int) override { return m_size; }
    int Patch(int number, uint64_t offset, std::string_view bytes) override;
    int Rewind(int number, uint64_t offset) override;
    int Finish(int total) override;
    void Discard() override;

private:
    std::string m_archive;
    uint64_t m_size;
    std::vector<std::string> m_temps;
};

}  // namespace zipcomponent

/*
 * Writes a zip front to back through CNewArchiveWriter. StartNewPacking gives the packing pipeline
 * the paths of the regular files in entry order. MergeWithStored sets the files among the entries
 * of a stored backup. WriteNewArchive walks the entries: it copies stored records as they are,
 * writes folders and links stored, and reads each regular file's packed bytes from the pipeline.
 * The pipeline is opened by a running index, so its path list and the regular files met in the
 * walk must keep the same order. A file that cannot be opened or read falls back to its stored
 * copy where it has one.
 */
#include "zipcomponent/XceedZip.h"

#include "zipcomponent/ArchiveSource.h"
#include "zipcomponent/CentralRecord.h"
#include "zipcomponent/NewArchiveWriter.h"
#include "zipcomponent/PackingPipeline.h"
#include "zipcomponent/Progress.h"

#include <libdeflate.h>

#include <sys/stat.h>

namespace zipcomponent {

namespace {

// Sizes from here on could pass 4 GiB once packed, so the local header
// makes room for them.
constexpr uint64_t kLargeFile = 0xF0000000;

}  // namespace

// Only entries with a candidate that is neither a folder nor a link get a path. WriteNewArchive
// counts with the same test when it calls packing.Open, so the two filters must agree.
std::unique_ptr<CPackingPipeline> CXceedZip::StartNewPacking(const std::vector<NewArchiveEntry>& entries) const {
    std::vector<std::string_view> paths;
    for (const auto& e : entries)
        if (e.candidate && !e.candidate->isFolder && !e.candidate->IsLink()) paths.push_back(e.candidate->path);
    return CPackingPipeline::Start(std::move(paths), m_nPackingLevel);
}

std::vector<CXceedZip::NewArchiveEntry> CXceedZip::MergeWithStored(std::vector<NewArchiveEntry> files,
                                                                   const std::vector<CentralRecord>& stored) {
    // replacedBy[i] holds the first file that claims stored entry i, or -1. A claim out of range,
    // or on an entry already taken, is dropped: that file's replaces becomes -1 and it is added as
    // new. Example: files A and B both replace entry 2 of 3. A takes entry 2's place, and B goes
    // after all three stored entries.
    std::vector<int64_t> replacedBy(stored.size(), -1);
    for (size_t k = 0; k < files.size(); ++k) {
        const int64_t at = files[k].replaces;
        if (at >= 0 && static_cast<size_t>(at) < stored.size() && replacedBy[static_cast<size_t>(at)] < 0)
            replacedBy[static_cast<size_t>(at)] = static_cast<int64_t>(k);
        else
            files[k].replaces = -1;
    }
    std::vector<NewArchiveEntry> merged;
    merged.reserve(stored.size() + files.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (replacedBy[i] < 0) {
            merged.push_back({nullptr, 0, -1, &stored[i]});
            continue;
        }
        // Kept should the file fail.
        merged.push_back(files[static_cast<size_t>(replacedBy[i])]);
        merged.back().copy = &stored[i];
    }
    // Files with no place left, new or with a dropped claim, follow the stored entries in their
    // own order.
    for (const auto& f : files)
        if (f.replaces < 0) merged.push_back(f);
    return merged;
}

namespace {

// A folder, or a link's target text, stored as it is.
bool WriteStored(CNewArchiveWriter& writer, const NewEntry& entry, std::string_view data) {
    // The CRC is taken over the bytes as given. Begin's false leaves no room for large sizes, and
    // End records the raw and packed sizes as equal.
    const auto crc = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
    return writer.Begin(entry, false) && writer.Write(data.data(), data.size()) &&
           writer.End(CNewArchiveWriter::kStored, crc, data.size(), data.size());
}

// Maps writer.Copy's code: 0 is success, kStopped (goOn asked to stop) is an abort, EINVAL means
// the backup must be recreated, and any other code is a write failure.
int CopyResult(int copied) {
    return copied == 0                            ? kResultSuccess
           : copied == CNewArchiveWriter::kStopped ? kResultAborted
           : copied == EINVAL                      ? kResultMustRecreate
                                                   : kResultCannotWrite;
}

}  // namespace

int CXceedZip::WriteNewArchive(CPackingPipeline& packing, const std::vector<NewArchiveEntry>& entries,
                               const std::vector<std::string>& bases, const std::string& comment,
                               NewArchiveOutput output, const std::string& wholePath, NewArchiveTotals totals,
                               int fileErrors) {
    const auto [totalFiles, totalBytes] = totals;
    CNewArchiveWriter writer(output.sink, output.split);
    if (writer.Create() != 0) return kResultCannotWrite;
    std::vector<const Candidate*> changedFiles;
    std::vector<char> buffer(256 << 10);
    uint64_t processed = 0;
    size_t packIndex = 0;
    Throttle throttle;
    // `done` bytes of file `c` are written.
    auto progress = [&](const Candidate& c, uint64_t done) {
        // Between due times no event is sent and abort is not checked. `processed` counts only the
        // raw bytes of finished files.
        if (!throttle.Due()) return true;
        const uint64_t overall = processed + done;
        m_events->FileProgress(c.path, Percent(done, c.size));
        m_events->OverallProgress({totalBytes, overall, Percent(overall, totalBytes), totalFiles, 0,
                                   Percent(overall, totalBytes)});
        return !CheckAbort();
    };
    Throttle pumping;
    // The message pump runs only when `pumping` is due, but m_bAbortRequest is read on every call.
    auto goOn = [&] { return !((pumping.Due() && CheckAbort()) || m_bAbortRequest); };
    // A stored entry that does not read back as it should: the backup is
    // written anew rather than copied on.
    auto copyStored = [&](const CentralRecord& stored) {
        return CopyResult(writer.Copy(*output.copiedFrom, stored, goOn));
    };
    for (const auto& e : entries) {
        if (!goOn()) return kResultAborted;
        // An entry without a candidate is a stored entry copied alone; any copy error ends the
        // whole write.
        if (!e.candidate) {
            if (int result = copyStored(*e.copy)) return result;
            continue;
        }
        const Candidate& c = *e.candidate;
        const std::string name = c.Name();
        const NewEntry entry{name, c.mode, c.mtime, c.owner, c.group, bases[e.basePath]};
        if (c.isFolder || c.IsLink()) {
            if (!WriteStored(writer, entry, c.Data())) return kResultCannotWrite;
            continue;
        }
        // packIndex advances even when the opening fails, so the next file still gets its own
        // pipeline slot.
        const CPackingPipeline::Opening opening = packing.Open(packIndex++);
        // A special file is reported as skipped, with system error 0, and is not counted as an
        // error.
        if (opening.failure) {
            m_events->FileFailed({c.path, c.path, opening.special ? kSkipSpecialFile : kFailCannotOpen,
                                  opening.special ? 0 : opening.failure});
            if (!opening.special) ++fileErrors;
            // The copy the backup had stays.
            if (e.copy)
                if (int result = copyStored(*e.copy)) return result;
            continue;
        }
        const auto openedSize = static_cast<uint64_t>(opening.opened.st_size);
        // The size found at opening decides, not the surveyed size. A file of 0xF0000000 bytes or
        // more gets room for sizes past 4 GiB in its local header.
        if (!writer.Begin(entry, openedSize >= kLargeFile)) return kResultCannotWrite;
        uint64_t rawBytes = 0;
        int64_t n;
        // Read returns packed bytes and updates rawBytes to the raw bytes taken so far. The loop
        // ends at 0, or below 0 when reading failed.
        while ((n = packing.Read(buffer.data(), buffer.size(), rawBytes)) > 0) {
            if (!writer.Write(buffer.data(), static_cast<size_t>(n))) return kResultCannotWrite;
            if (!progress(c, rawBytes)) return kResultAborted;
        }
        const CPackingPipeline::Totals packed = packing.Close();
        // Close runs in both cases, so the raw bytes of a dropped file still count toward overall
        // progress.
        processed += packed.rawBytes;
        if (n < 0) {
            // Left out; the rest is written.
            if (!writer.Drop()) return kResultCannotWrite;
            m_events->FileFailed({c.path, c.path, kFailCannotRead, packed.failure});
            ++fileErrors;
            if (e.copy)
                if (int result = copyStored(*e.copy)) return result;
            continue;
        }
        const uint16_t method = packed.stored ? CNewArchiveWriter::kStored : CNewArchiveWriter::kDeflated;
        if (!writer.End(method, packed.crc, packed.rawBytes, packed.packedBytes)) return kResultCannotWrite;
        // The file is reported as changed when the pipeline saw it change, or when its size or
        // time at opening differ from the survey.
        if (packed.changed || openedSize != c.size || opening.opened.st_mtime != c.mtime) changedFiles.push_back(&c);
    }
    if (writer.Commit(comment) != 0) return kResultCannotWrite;
    // A whole archive is put in place only after Commit has written the directory and comment.
    if (!wholePath.empty())
        if (int result = PlaceLinearArchive(wholePath)) return result;
    for (const Candidate* c : changedFiles) m_events->WarningRaised(c->path, kWarnFileChanged);
    m_events->OverallProgress({totalBytes, totalBytes, 100, totalFiles, totalFiles, 100});
    // File errors outrank change warnings.
    return fileErrors ? kResultFileErrors : !changedFiles.empty() ? kResultWarnings : kResultSuccess;
}

}  // namespace zipcomponent

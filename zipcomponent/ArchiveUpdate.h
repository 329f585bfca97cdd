#pragma once

#include "zipcomponent/DirectoryIndex.h"
#include "zipcomponent/FileSource.h"
#include "zipcomponent/Progress.h"
#include "zipcomponent/SplitArchive.h"
#include "zipcomponent/StoredArchive.h"
#include "zipcomponent/XceedZip.h"

#include <zip.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zipcomponent {

// One WriteArchive call: the backup's files against what the archive holds,
// written by our own writer or by libzip. Each step is a function of its
// own over the state they share; a step that ends the write gives its result.
class CXceedZip::ArchiveUpdate {
public:
    explicit ArchiveUpdate(CXceedZip& zip) : m_zip(zip) {}
    ~ArchiveUpdate();
    ArchiveUpdate(const ArchiveUpdate&) = delete;
    ArchiveUpdate& operator=(const ArchiveUpdate&) = delete;

    int Run();

private:
    using End = std::optional<int>;
    // What the first pass decided for one candidate.
    struct Planned {
        const Candidate* candidate;
        zip_int64_t existing;  // the stored entry of the same name, or -1
        bool skipped;
        int reason;
    };

    // Takes the survey's files when it walked the same specifications.
    void TakeCandidates();
    // Where the archive is built: in place, beside it whole, or in parts.
    End ChooseLayout();
    // The stored directory read without libzip, when it can be.
    void FindStoredDirectory();
    int OpenWithLibzip();
    zip_int64_t Locate(const Candidate& c);
    time_t StoredTime(zip_int64_t index) const;
    // First pass: what will be written, so the totals come before the work.
    void Plan();
    Planned PlanEntry(const Candidate& c);
    // The handler sees every file; what it lets through is written.
    End PrepareEntries();
    bool AddToLibzip(const Candidate& c, const std::string& base, bool replaced);
    void TakeComment();
    // Our own writer, front to back; none when no thread is free to pack.
    End WriteNew();
    int WriteNewInParts(CPackingPipeline& pipeline);
    int AddFreshToLibzip();
    End SetLibzipComment();
    int EndUnchanged();
    // libzip writes, leaving out files that fail and trying again.
    int CloseLibzip();
    void ObserveProgress();
    std::unique_ptr<CPackingPipeline> StartPacking();
    int FinishClosed();
    void LeaveOutFailedFiles();
    int Result(int success) const;

    CXceedZip& m_zip;
    std::vector<Candidate> m_candidates;
    int m_fileErrors = 0;
    bool m_existed = false;
    bool m_spanning = false;
    int m_disks = 1;
    bool m_inParts = false;
    std::string m_tempFolder;
    std::string m_wholeFolder;
    std::string m_linearPath;
    JoinedArchiveCopy m_joined;  // libzip reads a split backup joined into one file
    bool m_ownPacking = false;
    StoredArchive m_oldParts;
    bool m_merging = false;
    std::shared_ptr<const DirectoryIndex> m_stored;
    bool m_quick = false;
    std::string m_storedComment;
    zip_t* m_za = nullptr;
    size_t m_expected = 0;
    std::vector<Planned> m_plan;
    uint64_t m_totalBytes = 0;
    uint32_t m_totalFiles = 0;
    std::deque<FileReadState> m_reads;
    CPackingPipeline* m_packing = nullptr;
    bool m_changed = false;
    bool m_writingNew = false;
    std::vector<NewArchiveEntry> m_fresh;
    std::vector<std::string> m_bases;
    std::string m_comment;
    uint64_t m_processed = 0;
    Throttle m_progressThrottle;
};

}  // namespace zipcomponent

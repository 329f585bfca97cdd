/*
 * Answers three queries about the current archive from its central directory: a filtered listing
 * of entries, the archive's counts, and its size statistics. Each tries a directory already read,
 * or read directly, before opening the archive with libzip. The listing filters names through
 * include and exclude pattern sets. It can also add folders that have no entry of their own but
 * are implied by entries below them.
 */
#include "zipcomponent/XceedZip.h"

#include "zipcomponent/ActiveScope.h"
#include "zipcomponent/ArchiveOpening.h"
#include "zipcomponent/EntryFields.h"
#include "zipcomponent/EntryNames.h"
#include "zipcomponent/EntryPatterns.h"
#include "zipcomponent/EntryReading.h"
#include "zipcomponent/PartReplacement.h"
#include "zipcomponent/Progress.h"
#include "zipcomponent/SplitArchive.h"

#include <zip.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace zipcomponent {

int CXceedZip::ListContents(ZipContents& contents, int) {
    ActiveScope active(m_nActiveOperation, kListing, [this] { ForgetGatheredParts(); });
    // Cleared first, so that a failed index read or a missing folder leaves an empty listing
    // rather than an earlier one.
    contents.m_items.clear();
    std::shared_ptr<const DirectoryIndex> index;
    // Any non-zero result from reading the index is passed straight to the caller.
    if (int result = ReadDirectoryIndex(index)) return result;
    const auto& entries = index->Directory().entries;
    // Option 307 with 16 lists one folder: its subfolders show although
    // only the files below them have entries.
    const bool impliedFolders = GetOption(202) != 0 || (GetOption(307) & 16) != 0;
    const EntryPatternSet included(m_filePatterns, false);
    const EntryPatternSet excluded(m_excludePatterns, true);
    // A name is kept when no include pattern is set or one of them matches, and no exclude pattern
    // matches, so an exclude always wins.
    auto wanted = [&](const std::string& name) {
        return (included.Empty() || included.Matches(name)) && !excluded.Matches(name);
    };
    auto add = [&](const DirectoryEntry& e) {
        const bool encrypted = e.encryption != ZIP_EM_NONE;
        // An entry is flagged unreadable when libzip cannot decompress its method, or when it is
        // encrypted with a method libzip cannot decrypt; an unencrypted entry is judged by its
        // method alone.
        const bool readable = zip_compression_method_supported(e.method, 0) &&
                              (!encrypted || zip_encryption_method_supported(e.encryption, 0));
        contents.m_items.push_back({e.name, e.basePath, IsFolderName(e.name) ? kFolderAttribute : 0u, e.modified,
                                    encrypted, !readable, e.size, e.compressedSize});
    };
    // An implied folder borrows the base path and time of an entry below it and reports zero
    // sizes, no encryption and readable.
    auto addImplied = [&](const std::string& folder, const DirectoryEntry& below) {
        contents.m_items.push_back({folder, below.basePath, kFolderAttribute, below.modified, false, false, 0, 0});
    };

    // One folder's listing asks the index for that folder alone.
    std::string_view oneFolder;
    // Only exactly one include pattern, no excludes and a pattern OneFolderPattern accepts take
    // this path; anything else scans the whole directory.
    if (m_filePatterns.size() == 1 && m_excludePatterns.empty() && OneFolderPattern(m_filePatterns[0], oneFolder)) {
        const DirectoryIndex::Folder* folder = index->Find(UnescapeEntryPattern(oneFolder));
        if (!folder) return kResultSuccess;
        // Folder entries stored in this folder, so that a subfolder with its own entry is not
        // added again as implied.
        std::unordered_set<std::string_view> stored;
        for (const uint32_t i : folder->entries) {
            const DirectoryEntry& e = entries[i];
            if (IsFolderName(e.name)) stored.insert(e.name);
            if (wanted(e.name)) add(e);
        }
        for (const std::string_view sub : folder->subfolders) {
            const std::string name(sub);
            if (!impliedFolders || stored.count(sub) || !wanted(name)) continue;
            // An entry below a folder lends it its base path and time.
            const DirectoryIndex::Folder* inside = index->Find(sub);
            // Descends through first subfolders to a folder with entries: for a/ holding only
            // a/b/, which holds only a/b/c.txt, a/ takes the base path and time of c.txt; a chain
            // ending in a folder with neither entries nor subfolders adds nothing.
            while (inside && inside->entries.empty() && !inside->subfolders.empty())
                inside = index->Find(inside->subfolders.front());
            if (inside && !inside->entries.empty()) addImplied(name, entries[inside->entries.front()]);
        }
        // Progress goes straight to 100, since this path has no per-entry loop to report from.
        m_events->ListingProgress(100);
        return kResultSuccess;
    }

    std::unordered_set<std::string> names;
    // The stored names are needed only to tell implied folders from real ones.
    for (size_t i = 0; impliedFolders && i < entries.size(); ++i) names.insert(entries[i].name);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Progress and abort are checked once every 256 entries; an abort returns with the items
        // gathered so far left in contents.
        if (i % 256 == 0) {
            m_events->ListingProgress(Percent(i, entries.size()));
            if (CheckAbort()) return kResultAborted;
        }
        const DirectoryEntry& e = entries[i];
        if (impliedFolders) {
            // Each slash that is not the name's last character ends a parent folder: "a/b/c.txt"
            // yields "a/" and "a/b/", while "a/b/" yields only "a/". The set insert adds each
            // folder once, just before the first entry that implies it.
            for (size_t slash = e.name.find('/'); slash != std::string::npos && slash + 1 < e.name.size();
                 slash = e.name.find('/', slash + 1)) {
                const std::string folder = e.name.substr(0, slash + 1);
                if (names.insert(folder).second && wanted(folder)) addImplied(folder, e);
            }
        }
        if (wanted(e.name)) add(e);
    }
    m_events->ListingProgress(100);
    return kResultSuccess;
}

// All outputs are zeroed first, so that a failed open leaves them at zero.
int CXceedZip::ReadArchiveInfo(int& entries, int& parts, int& commentLength, short& encrypted, bool& split) {
    entries = parts = commentLength = 0;
    encrypted = 0;
    split = false;
    CompletePartReplacement(m_strArchivePath);
    // The directory alone answers; libzip is asked only for what it cannot
    // read, so that its error says what is wrong. A directory read whole is
    // kept for the listing and the update that follow.
    DirectoryTotals totals;
    const std::shared_ptr<const DirectoryIndex> index = ReadDirectoryStraight();
    if ((index && TotalsOf(index->Directory(), totals)) || ReadDirectoryTotals(m_strArchivePath, totals)) {
        entries = static_cast<int>(totals.entries);
        parts = static_cast<int>(totals.disks);
        commentLength = static_cast<int>(totals.commentLength);
        // Clamped, so that more than 32767 encrypted entries saturate instead of wrapping to a
        // negative short.
        encrypted = static_cast<short>(std::min<uint64_t>(totals.encrypted, SHRT_MAX));
        split = parts > 1;
        return kResultSuccess;
    }
    int result;
    zip_t* za = OpenForReading(m_strArchivePath, result);
    if (!za) return result;
    entries = static_cast<int>(zip_get_num_entries(za, 0));
    // At least one part is reported, even when no disks are counted.
    parts = std::max(1, CountDisks(m_strArchivePath));
    split = parts > 1;
    // Only the length is wanted; the returned comment text is ignored.
    zip_get_archive_comment(za, &commentLength, 0);
    for (int i = 0; i < entries; ++i) {
        zip_stat_t st;
        // An entry that libzip cannot stat is not counted as encrypted.
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 && EntryEncrypted(st)) ++encrypted;
    }
    zip_discard(za);
    return kResultSuccess;
}

// Totals are taken in this order: the directory kept from the last listing; the totals saved for a
// spanned archive at this path, but only when a direct read fails; totals read directly; and, as a
// last resort, a libzip open.
int CXceedZip::ReadArchiveStatistics(ArchiveStatistics& s) {
    s = ArchiveStatistics();
    DirectoryTotals totals;
    // Only the directory is needed: a spanned backup's last disk has it, and
    // it was kept when the disks were last read.
    const std::shared_ptr<const DirectoryIndex> index = m_listed.Find(m_strArchivePath);
    if (index && TotalsOf(index->Directory(), totals)) {
        // The directory read last is still the archive's.
    } else if (m_spannedTotals && m_spannedTotals->first == m_strArchivePath &&
               !ReadDirectoryTotals(m_strArchivePath, totals)) {
        totals = m_spannedTotals->second;
    } else if (!ReadDirectoryTotals(m_strArchivePath, totals)) {
        int result;
        zip_t* za = OpenForReading(m_strArchivePath, result);
        if (!za) return result;
        totals.entries = static_cast<uint64_t>(zip_get_num_entries(za, 0));
        CentralDirectory directory;
        TakeDirectory(za, directory);
        for (const auto& e : directory.entries) {
            totals.compressed += e.compressedSize;
            totals.uncompressed += e.size;
            // Folders are counted by their name alone.
            if (IsFolderName(e.name)) ++totals.folders;
        }
    }
    s.entries = static_cast<uint32_t>(totals.entries);
    s.folders = static_cast<int16_t>(totals.folders);
    // Each 64-bit size is split into low and high 32-bit halves.
    s.compressedLow = static_cast<uint32_t>(totals.compressed);
    s.compressedHigh = static_cast<uint32_t>(totals.compressed >> 32);
    s.uncompressedLow = static_cast<uint32_t>(totals.uncompressed);
    s.uncompressedHigh = static_cast<uint32_t>(totals.uncompressed >> 32);
    // The percentage saved: 300 bytes packed from 1000 gives 100 - 30 = 70, and packed data larger
    // than its source gives a negative value. A zero uncompressed total gives 0 rather than
    // dividing by zero.
    s.ratio = totals.uncompressed
                  ? static_cast<int16_t>(100 - static_cast<int64_t>(totals.compressed * 100 / totals.uncompressed))
                  : 0;
    return kResultSuccess;
}

}  // namespace zipcomponent
